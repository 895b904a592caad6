// The client library's GStreamer pipeline owner, under the name the command-line client's code uses.
#pragma once

#include "zvclient/GstPipeline.h"

namespace zvctl {

using zvclient::GstPipeline;

}  // namespace zvctl
