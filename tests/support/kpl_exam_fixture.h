// The exam protocol the interventional screen tests run: every key the reader asks
// for; row 0 axial at Left 10, Anterior 20, Superior 30; ImgPathName
// "C:\images\4321.img" (accession 4321); the exam buttons "Scan A", "Pause",
// "Scan B".
#pragma once
#include <string>

std::string KplExamText();
