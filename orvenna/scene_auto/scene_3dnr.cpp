/*
 * Turns a 3DNR record into a fixed table text and back, with one template table driving both
 * directions. The scanner and the formatter walk the same rows character by character, and a
 * placeholder takes the next entry of its row's word list, so text and record agree on where a
 * number belongs. The two lookup functions answer from that table too and follow any change to a
 * row. The printer reuses the row formatter and then treats a few rows differently for the
 * console.
 */
#include "scene_3dnr.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct TemplateRow {
    const char *text;
    // Twenty is the most a row holds here. Shorter lists end in zeros, but 0 is also a real word
    // index (first in the -nXsf5 row), so a zero cannot mark the end and the length comes from
    // RowNumbers.
    int words[20];
};

// Each row is 89 characters; "%3d" stands for one number, filling the listed words in order.
const TemplateRow kRows[SCENE_3DNR_ROWS] = {
    {"-nXsf1     %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d |         %3d:%3d:%3d           ", {45, 46, 47, 142, 143, 144, 239, 240, 241, 336, 337, 338}},
    {"-nXsf2     %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d |         %3d:%3d:%3d           ", {48, 49, 50, 145, 146, 147, 242, 243, 244, 339, 340, 341}},
    {"-nXsf4     %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d |         %3d:%3d:%3d           ", {51, 52, 53, 148, 149, 150, 245, 246, 247, 342, 343, 344}},
    {"-SelRt         %3d:%3d |                | -kmode     %3d |                 %3d           ", {34, 35, 255, 352}},
    {"-DeRt          %3d:%3d |                |                |                               ", {44, 37}},
    {"-sfs5                  |                |                |         %3d:%3d:%3d           ", {433, 436, 439}},
    {"-nXsf5 %3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d|%3d:%3d:%3d:%3d", {0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, 18, 19, 20, 21, 24, 25, 26, 27}},
    {"-dzsf5             %3d |            %3d |            %3d |            %3d|            %3d", {4, 10, 16, 22, 28}},
    {"-nXsf6 %3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d|%3d:%3d:%3d:%3d", {30, 32, 33, 36, 127, 129, 130, 133, 224, 226, 227, 230, 321, 323, 324, 327, 418, 420, 421, 424}},
    {"-nXsfr6%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d |%3d:%3d:%3d:%3d|%3d:%3d:%3d:%3d", {38, 39, 40, 41, 135, 136, 137, 138, 232, 233, 234, 235, 329, 330, 331, 332, 426, 427, 428, 429}},
    {"-nXsbr6        %3d:%3d |        %3d:%3d |        %3d:%3d |        %3d:%3d|        %3d:%3d", {42, 43, 139, 140, 236, 237, 333, 334, 430, 431}},
    {"                       |                |                |               |               ", {}},
    {"-nXsfn     %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d|    %3d:%3d:%3d", {56, 55, 60, 153, 152, 157, 250, 249, 254, 347, 346, 351, 444, 443, 448}},
    {"-nXsth         %3d:%3d |        %3d:%3d |        %3d:%3d |        %3d:%3d|        %3d:%3d", {54, 59, 151, 156, 248, 253, 345, 350, 442, 447}},
    {"-nXsthd        %3d:%3d |        %3d:%3d |        %3d:%3d |        %3d:%3d|        %3d:%3d", {58, 62, 155, 159, 252, 256, 349, 353, 446, 450}},
    {"-sfr    (0)    %3d     |        %3d     |        %3d     |        %3d    |        %3d    ", {31, 128, 225, 322, 419}},
    {"                       |                |                |                               ", {}},
    {"-ref           %3d     |        %3d     |                |                               ", {589, 620}},
    {"-tedge                 |        %3d     |        %3d     | -mXmath      %3d              ", {619, 650, 551}},
    {"                       |                |                | -mXmathd     %3d              ", {552}},
    {"-nXstr  (1)    %3d     |        %3d:%3d |        %3d     | -mXmate      %3d              ", {566, 597, 600, 628, 554}},
    {"-nXsdz         %3d     |        %3d:%3d |        %3d     | -mXmabw      %3d              ", {565, 596, 599, 627, 556}},
    {"                       |                |                |                               ", {}},
    {"-nXtss         %3d     |        %3d:%3d |        %3d     |                               ", {571, 602, 610, 633}},
    {"-nXtsi         %3d     |        %3d:%3d |        %3d     |                               ", {572, 603, 611, 634}},
    {"-nXtfs         %3d     |        %3d:%3d |        %3d     |                               ", {559, 590, 593, 621}},
    {"-nXtdz  (3)    %3d     |        %3d:%3d |        %3d     |**************NRc**************", {560, 591, 594, 622}},
    {"-nXtdx         %3d     |        %3d:%3d |        %3d     | -mode        %3d              ", {561, 592, 595, 623, 656}},
    {"-nXtfrs        %3d     |                |                | -presfc      %3d              ", {587, 657}},
    {"-nXtfr0 (2)%3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d | -sfc         %3d              ", {573, 574, 575, 604, 605, 606, 635, 636, 637, 652}},
    {"           %3d:%3d:%3d |    %3d:%3d:%3d |    %3d:%3d:%3d | -tfc         %3d              ", {576, 577, 578, 607, 608, 609, 638, 639, 640, 653}},
    {"-nXtfr1 (2)            |    %3d:%3d:%3d |                | -tpc         %3d              ", {612, 613, 614, 655}},
    {"                       |    %3d:%3d:%3d |                | -trc         %3d              ", {615, 616, 617, 654}},
    {"                       |                |                |                               ", {}},
    {"-mXid0                 |    %3d:%3d:%3d |    %3d:%3d:%3d |                               ", {516, 517, 518, 538, 539, 540}},
    {"-mXid1                 |    %3d:%3d:%3d |                |                               ", {520, 521, 522}},
    {"-mXmabr                |        %3d:%3d |        %3d     |                               ", {523, 524, 545}},
    {"-AdvMath               |        %3d     |                |                               ", {535}},
    {"-AdvTh                 |        %3d     |                |                               ", {536}},
    {"-mXmath                |        %3d:%3d |        %3d     |                               ", {525, 529, 547}},
    {"-mXmathd               |        %3d:%3d |        %3d     |                               ", {528, 530, 550}},
    {"-mXmate                |        %3d:%3d |        %3d     |                               ", {526, 532, 548}},
    {"-mXmabw                |        %3d:%3d |        %3d     |                               ", {533, 534, 555}},
    {"-mXmatw                |            %3d |        %3d     |                               ", {527, 549}},
};

// Counts the placeholders, which gives the number of valid entries in the word list; a row's text
// and its list must therefore be changed together.
int RowNumbers(const TemplateRow &row)
{
    int n = 0;
    for (const char *p = row.text; (p = strstr(p, "%3d")) != nullptr; p += 3) n++;
    return n;
}

}  // namespace

std::span<const int> Scene3dnrRowWords(int row)
{
    // Rows are numbered from 1 here and from 0 in the table; 0, 45 or a negative row gives an
    // empty span.
    if (row < 1 || row > SCENE_3DNR_ROWS) return {};
    const TemplateRow &r = kRows[row - 1];
    return std::span<const int>(r.words, static_cast<size_t>(RowNumbers(r)));
}

// Takes off the size of the rows passed until n falls inside one. With n = 12, the first row's 12
// numbers leave 0, and the second row answers with its first word, 48.
int Scene3dnrWordOfNumber(int n)
{
    for (const auto &row : kRows) {
        int k = RowNumbers(row);
        if (n < k) return row.words[n];
        n -= k;
    }
    return -1;
}

// Matches the text against the rows in one pass, with pos running on from row to row. Numbers are
// stored as they are met, so an early return leaves the words before the mismatch changed.
void Scene3dnrScan(std::string_view text, Scene3dnrRecord *record)
{
    if (record == nullptr) return;
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos]))) pos++;
    };
    for (const auto &row : kRows) {
        int k = 0;
        for (const char *t = row.text; *t != '\0'; t++) {
            if (t[0] == '%' && t[1] == '3' && t[2] == 'd') {
                // At most three characters, sign included, after white space.
                skipSpace();
                // start stays at the sign, so the sign uses up one of the three characters: "1234"
                // gives 123 and "-123" gives -12, and the digit left over then fails against the
                // template.
                size_t start = pos, end = pos;
                bool neg = false;
                if (end < text.size() && (text[end] == '-' || text[end] == '+')) {
                    neg = text[end] == '-';
                    end++;
                }
                size_t digits = end;
                while (end < text.size() && end - start < 3 && isdigit(static_cast<unsigned char>(text[end]))) end++;
                // A slot without a digit ends the whole scan, even after a sign; this word and the
                // later ones keep their values.
                if (end == digits) return;
                int v = 0;
                for (size_t i = digits; i < end; i++) v = v * 10 + (text[i] - '0');
                record->words[row.words[k++]] = neg ? -v : v;
                pos = end;
                t += 2;
            } else if (isspace(static_cast<unsigned char>(*t))) {
                // Any run of white space in the text, even none, satisfies a blank of the
                // template, so a text with other spacing or with line breaks between rows still
                // matches.
                skipSpace();
            } else {
                if (pos >= text.size() || text[pos] != *t) return;
                pos++;
            }
        }
    }
}

namespace {

// Copies the literal characters of a row and replaces its placeholders. A value of 1000 is not cut
// but makes the row one character longer; a later scan would read 100 and stop at the left-over 0.
std::string FormatRow(const TemplateRow &row, const Scene3dnrRecord &record, int skipLast)
{
    std::string out;
    int k = 0, total = RowNumbers(row);
    for (const char *t = row.text; *t != '\0'; t++) {
        if (t[0] == '%' && t[1] == '3' && t[2] == 'd') {
            char num[16];
            if (skipLast && k == total - 1)
                snprintf(num, sizeof num, "   ");
            else
                snprintf(num, sizeof num, "%3d", record.words[row.words[k]]);
            out += num;
            k++;
            t += 2;
        } else {
            out += *t;
        }
    }
    return out;
}

}  // namespace

Scene3dnrText Scene3dnrFormat(const Scene3dnrRecord &record)
{
    Scene3dnrText out;
    out.reserve(SCENE_3DNR_TEXT_LEN);
    for (const auto &row : kRows) out += FormatRow(row, record, 0);
    return out;
}

// Prints a heading and one line per row. The output is for reading only: two numbers are blanked
// and the right column is reordered, so it is not the text that Scene3dnrFormat gives.
void SCENE_Print3dnrParam(const Scene3dnrRecord *record)
{
    if (record == nullptr) return;
    printf("\n**********N0************|*******N1*******|*******N2*******|**************N3***************");
    // The right-hand column of rows 19 to 22 is printed in this order of labels and words.
    static const struct {
        // Labels are padded to 8 characters, so that label, five blanks and a three-character
        // number make 16, the width of the piece they replace.
        const char *label;
        int word;
    } kRightColumn[4] = {{"-mXmath ", 551}, {"-mXmate ", 554}, {"-mXmabw ", 556}, {"-mXmathd", 552}};
    for (int i = 0; i < SCENE_3DNR_ROWS; i++) {
        // Rows 28 and 29 (-mode and -presfc) show three blanks in place of words 656 and 657.
        std::string line = FormatRow(kRows[i], *record, i == 27 || i == 28);
        // The template has -mXmathd second and this table has it fourth, so label and number are
        // replaced together.
        if (i >= 18 && i <= 21) {
            // No left-hand label of these four rows contains -mXma, so the first hit is the right
            // column.
            size_t at = line.find("-mXma");
            if (at != std::string::npos) {
                char col[32];
                snprintf(col, sizeof col, "%s     %3d", kRightColumn[i - 18].label, record->words[kRightColumn[i - 18].word]);
                line.replace(at, strlen(col), col);
            }
        }
        printf("\n %s", line.c_str());
    }
    printf("\n%s\n", std::string(SCENE_3DNR_ROW_LEN, '*').c_str());
}
