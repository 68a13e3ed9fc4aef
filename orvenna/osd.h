// OSD: up to three text lines with the date and clock over every H.264/H.265 stream,
// get_osd / set_osd.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "faldor_fonts.h"
#include "hi_platform.h"

constexpr int kOsdLineCount = 3;
constexpr int MAX_OSD_LEN = 256;
constexpr int kOsdRegionPairs = 20;
constexpr int kOsdMaxVideoStreams = 6;
constexpr int kOsdMaxTextChars = 100;  // set_osd's limit on "text"

struct OsdLine {
    char text[236];
    char composed[MAX_OSD_LEN];
    int32_t dateOffset;  // byte offset of the date text inside composed
    int32_t timeOffset;  // byte offset of the time text inside composed
    int32_t length;      // bytes of text when stored; glyph cells after composition
    char dateFormat[20];
    char timeFormat[20];
    char dateText[30];
    char timeText[20];
    int32_t dateEnabled;
    int32_t timeEnabled;
    int32_t size;
    int32_t x;
    int32_t y;
    int32_t datePosition;  // glyph cell of the first date character
    int32_t timePosition;
    int32_t dateLength;  // bytes
    int32_t timeLength;
    int32_t color;
    uint16_t fgPixel;
    int32_t bgColor;
    uint16_t bgPixel;
    int32_t bgEnabled;
};

// lock order: OsdMutex, then the platform's own locks; the store and the logger are
// never called for a store write under OsdMutex.
extern std::mutex OsdMutex;
extern OsdLine OsdLines[kOsdLineCount];  // guarded by OsdMutex
extern FaldorFont OsdFont;               // written by OsdInit only

// Start and stop of the OSD as one unit: region attributes, largest size, OsdInit and the
// clock thread. OsdStop stops and joins the clock, destroys the OSD's regions and frees the
// bitmaps (before the pipeline's teardown).
int32_t OsdStart(int32_t count);
void OsdStop();
// The clock thread alone (OsdStart starts it).
void OsdClockStart();
void OsdClockStop();

int32_t OsdInit(int32_t count);
// OsdInit's work once the font path is known.
int32_t OsdInitFrom(int32_t count, const char *path);
// Callers hold OsdMutex. 1 when every line with content was drawn, 0 otherwise.
int32_t SetOsdParams(const OsdLine params[kOsdLineCount]);
int32_t OsdSet(int32_t stream, int32_t line, int32_t scale);
int32_t OsdGetRegion(int32_t stream, int32_t line);
void OsdSetLineText(OsdLine *record, const char *text);
void OsdSetLineFormat(char field[20], const char *format);
int32_t OsdRedrawDate(int32_t count, int32_t line);
int32_t OsdRedrawTime(int32_t count, int32_t line);
void OsdClockTick();  // takes OsdMutex
uint16_t Rgb888ToArgb1555(uint32_t rgb);
int32_t FormatLocalTime(char *buffer, size_t size, const char *format);
// The defaults of OsdInit.
void OsdDefaultLines(OsdLine lines[kOsdLineCount]);
bool OsdInitialised();

json_t *GetOsdParamsJSON();
json_t *SetOsdParamsFromJSON(json_t *data);

// Tests: the clock's time source (nullptr = time()).
void OsdSetTimeSource(time_t (*source)());
