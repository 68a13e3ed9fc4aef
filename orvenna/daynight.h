// Day/night mode: the grey picture and the infrared-cut filter at night, the
// decision from the sensor's exposure, the door controller's night frames,
// get_whiteBlack / set_whiteBlack, and the bad-ISO watchdog's reaction.
#pragma once

#include <jansson.h>

#include <atomic>
#include <cstdint>

struct NightModeState {
    std::atomic<int32_t> nightFlag{0};        // applied mode, non-zero = night
    std::atomic<uint8_t> state{0};            // decided from the exposure: 0 day, 1 night
    std::atomic<int32_t> lastSentState{-1};   // last reported to the door controller
    std::atomic<uint32_t> exposureCurrent{0};
    std::atomic<uint32_t> exposureLight{22000};
    std::atomic<uint32_t> exposureNight{250000};
};
extern NightModeState gNightMode;

constexpr uint32_t kExposureLightDefault = 22000;
constexpr uint32_t kExposureNightDefault = 250000;

void ChangeNightMode(int32_t flag);
// Runs "/etc/ircut 1" or "/etc/ircut 0" after nightFlag and waits for it.
void *IrCutThread(void *nightFlag);
// Start-up: the D-Bus event and pump hooks, then the mode from the door
// controller, else the store, else day.
void InitNightMode();
// Waits (bounded) for the filter switches still running (shutdown, tests).
void StopNightMode();
void LoadNightModeThresholds();
void UpdateNightModeByExposure(uint32_t exposure);
// 0: ISO, 1: exposure value, else 0. A failed query gives 0.
uint32_t GetExposureInfo(int32_t which);
int GetNightModeFromUart(int32_t *night);
void SetNightModeToUart(int32_t state);
// The bad-ISO watchdog fired.
void RebootByBadIso();
json_t *GetWhiteBlackJSON();
json_t *SetWhiteBlackFromJSON(json_t *data);

// Back to the start values (tests).
void NightModeReset();
