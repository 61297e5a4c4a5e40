// Comparing every open study of the stack with its exam protocol. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

// 1 when compared.
int CompareStackWithExams();
