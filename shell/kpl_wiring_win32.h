// Sets the interventional screen's hook into the main window.
#pragma once
void InstallKplHooks();
