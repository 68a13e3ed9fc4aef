// The 3DNR parameters of one ISO level as a labelled text table and as a record.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scene_param.h"

constexpr int SCENE_3DNR_ROWS = 44;
constexpr int SCENE_3DNR_ROW_LEN = 89;
constexpr int SCENE_3DNR_TEXT_LEN = SCENE_3DNR_ROWS * SCENE_3DNR_ROW_LEN;  // 3916
constexpr int SCENE_3DNR_NUMBERS = 255;

// A Scene3dnrText: the 44 template rows joined, each number right-aligned in three characters.
using Scene3dnrText = std::string;

// Reads the numbers of a text into their words; stops at the first character that does not fit
// the template, leaving the later words as they were. Never fails.
void Scene3dnrScan(std::string_view text, Scene3dnrRecord *record);
// The text of a record (numbers outside -99..999 would not fit three characters).
Scene3dnrText Scene3dnrFormat(const Scene3dnrRecord &record);
// Record word filled by the n-th number of the text (n from 0 to 254).
int Scene3dnrWordOfNumber(int n);
// Record words of template row `row` (1 to 44), in the order of its numbers.
std::span<const int> Scene3dnrRowWords(int row);
// Prints the record as a table on standard output.
void SCENE_Print3dnrParam(const Scene3dnrRecord *record);
