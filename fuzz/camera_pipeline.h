// The running emulated pipeline the camera-control fuzz targets talk to:
// started once, on the first input, with the default stream table.
#pragma once

#include <cstdlib>

#include "main_globals.h"
#include "parse_cla.h"
#include "sample_venc.h"

inline void StartCameraPipelineOnce()
{
    static bool started = [] {
        static StreamEntry entries[3] = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
        VpssChannelCount = StartStreams(entries, 3, false, false);
        gStreamTable.entries = entries;
        gStreamTable.count = 3;
        PublishStreamTable();
        // The handler threads are joined before the process's statics go.
        atexit([] {
            StopVpssHandlers(3);
            SAMPLE_VENC_Teardown();
        });
        return true;
    }();
    (void)started;
}

// Every reply is an object with an integer code.
inline void CheckReply(json_t *reply)
{
    if (reply == nullptr || !json_is_integer(json_object_get(reply, "resp_code"))) {
        __builtin_trap();
    }
    json_decref(reply);
}
