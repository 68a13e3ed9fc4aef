// Shared pieces of the media sample layer's unit tests: standard-output
// capture, searches of the platform's call log, thread names, and fixtures
// that run each test on a freshly reset emulated platform.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform_testctl.h"
#include "stderr_capture.h"
#include "sample_comm.h"

// The pipeline's video-input configuration: one IMX307 on MIPI device 0,
// pipe 0, online mode, NV21, SDR, linear, no compression.
inline ViConfig PipelineViConfig()
{
    ViConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    SAMPLE_COMM_VI_GetSensorInfo(&cfg);
    cfg.workingViIds[0] = 0;
    cfg.workingViCount = 1;
    ViInfo &i = cfg.infos[0];
    i.mipiDev = SAMPLE_COMM_VI_GetMipiDevBySensor(i.sensorType, 0);
    i.viDev = 0;
    i.wdrMode = WDR_MODE_NONE;
    i.pipes[0] = 0;
    i.pipes[1] = -1;
    i.masterPipeMode = VI_ONLINE_VPSS_ONLINE;
    i.viChn = 0;
    i.chnPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    i.dynamicRange = DYNAMIC_RANGE_SDR8;
    i.videoFormat = VIDEO_FORMAT_LINEAR;
    i.compressMode = COMPRESS_MODE_NONE;
    return cfg;
}

// Index of the first log line starting with prefix at or after from; -1 when none.
inline int FindLine(const std::vector<std::string> &log, const std::string &prefix, int from = 0)
{
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        if (log[i].rfind(prefix, 0) == 0) return i;
    }
    return -1;
}

// Index of the first call of exactly the operation op (with or without arguments).
inline int FindOp(const std::vector<std::string> &log, const std::string &op, int from = 0)
{
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        if (log[i] == op || log[i].rfind(op + " ", 0) == 0) return i;
    }
    return -1;
}

// How many log lines start with prefix.
inline int CountLines(const std::vector<std::string> &log, const std::string &prefix)
{
    int n = 0;
    for (const auto &l : log) n += l.rfind(prefix, 0) == 0;
    return n;
}

// True when a thread of this process has the name.
inline bool ThreadNamed(const std::string &name)
{
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n == name) found = true;
    }
    closedir(d);
    return found;
}

// Every test starts and ends on a freshly reset emulated platform.
class PlatformResetTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformTestResetAll(); }
    void TearDown() override { PlatformTestResetAll(); }
};

// A reset platform with the media system up on one pool of three blocks of
// blockSize bytes; the media system is exited before the closing reset.
class SampleSysUpTest : public PlatformResetTest {
protected:
    explicit SampleSysUpTest(uint64_t blockSize) : blockSize_(blockSize) {}
    void SetUp() override
    {
        PlatformResetTest::SetUp();
        VB_CONFIG_S vb{};
        vb.u32MaxPoolCnt = 1;
        vb.astCommPool[0].u64BlkSize = blockSize_;
        vb.astCommPool[0].u32BlkCnt = 3;
        ASSERT_EQ(SAMPLE_COMM_SYS_Init(&vb), 0);
    }
    void TearDown() override
    {
        SAMPLE_COMM_SYS_Exit();
        PlatformResetTest::TearDown();
    }

private:
    uint64_t blockSize_;
};
