// set_codec's data: rate control and GOP of the encoder channels, on the running emulated pipeline.
#include <jansson.h>

#include <cstddef>
#include <cstdint>

#include "camera_pipeline.h"
#include "codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StartCameraPipelineOnce();
    json_error_t e;
    json_t *root = json_loadb(reinterpret_cast<const char *>(data), size, 0, &e);
    if (root == nullptr) return 0;
    CheckReply(SetCodecParamsFromJSON(root));
    json_decref(root);
    return 0;
}
