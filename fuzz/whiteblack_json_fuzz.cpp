// set_whiteBlack's data: the day/night thresholds, on the running emulated pipeline.
#include <jansson.h>

#include <cstddef>
#include <cstdint>

#include "camera_pipeline.h"
#include "daynight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StartCameraPipelineOnce();
    json_error_t e;
    json_t *root = json_loadb(reinterpret_cast<const char *>(data), size, 0, &e);
    if (root == nullptr) return 0;
    CheckReply(SetWhiteBlackFromJSON(root));
    json_decref(root);
    return 0;
}
