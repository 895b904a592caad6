// Process entry of the camera server.
#include <cstdio>
#include <cstdlib>

#include "app/CameraServerApp.h"
#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "zv/Error.hpp"

#if ZV_PLATFORM_SIM
#include "board_io/BoardPlatform.h"
#endif

int main() {
#if ZV_PLATFORM_SIM
    // The simulated board root and its control socket exist before anything touches the board.
    board::BoardPlatform::start();
    // Runs after the app has stopped its threads, on every exit path.
    atexit([] { board::BoardPlatform::stop(); });
#endif
    // One line at a time, also when the output goes to a file or a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Log::outf("[%d] main enter ok !\n", 2593);
    Log::outf("[%d] BUILD TIME: %s at %s.\n", 2593, __DATE__, __TIME__);
    int status = 0;
    try {
        CameraServerApp app;
        status = app.run();
    } catch (const zv::Error& e) {
        printSdkErrorLine(2593, e);
    }
    return status;
}
