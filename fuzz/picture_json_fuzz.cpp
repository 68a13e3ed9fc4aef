// set_picture's data: flip and mirror, exposure, sharpening, on the running emulated pipeline.
#include <jansson.h>

#include <cstddef>
#include <cstdint>

#include "camera_pipeline.h"
#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StartCameraPipelineOnce();
    json_error_t e;
    json_t *root = json_loadb(reinterpret_cast<const char *>(data), size, 0, &e);
    if (root == nullptr) return 0;
    CheckReply(SetImageParamsFromJSON(root));
    json_decref(root);
    return 0;
}
