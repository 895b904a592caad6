// The client library's high-frequency reader, under the names the command-line client's code uses.
#pragma once

#include "zvclient/HighfreqReader.h"

namespace zvctl {

using zvclient::HighfreqReader;
using zvclient::HighfreqRecord;

}  // namespace zvctl
