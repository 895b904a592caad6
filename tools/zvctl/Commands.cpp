// The table of zvctl commands: name, help text, options and the function that runs each.
#include "Commands.h"

#include "PropertyTable.h"

namespace zvctl {

namespace {

// Each entry lists, in order, the name, the one-line summary, the --help text, the options that
// take a value, the flags and the run function. "--json", "--help" and "-h" appear in no set
// because CliArgs accepts them for every command. Option names are case-sensitive, so in monitor
// "-p" (control port) and "-P" (high-frequency port) are separate options. A word missing from
// both sets is rejected as unknown, so a new option shows up only once it is added here.
std::vector<Command> build() {
    // The vector keeps the entries in this order, and all() hands them out that way. The help text
    // of get joins PropertyTable::listing() into the string, so that listing is made once, when
    // the table is built on the first call to all(). A property added later at run time would not
    // appear in it.
    return {
        {"discover", "list the boxes that answer a discovery probe",
         "usage: zvctl discover [ADDRESS] [-t MS] [-p PORT] [--json]\n"
         "  Probes ADDRESS (default: loopback on the simulator, broadcast on a board) and prints one line\n"
         "  per box: address, serial, firmware, kind. Waits MS milliseconds (default 1000).\n"
         "  -p PORT    discovery UDP port (default: ZV_DISCOVER_PORT or 18090)\n",
         {"-t", "-p"}, {}, runDiscover},
        {"info", "device information and the streams the box offers",
         "usage: zvctl info [HOST] [-p PORT] [--json]\n"
         "  Model, serial, firmware versions, USB mode, IMU and the RTSP URLs of the streams listed in\n"
         "  the box's tables. HOST defaults to 127.0.0.1; -p is the control port (default 8090).\n",
         {"-p"}, {}, runInfo},
        {"get", "read a property and its range",
         "usage: zvctl get HOST PROPERTY [-p PORT] [--json]\n"
         "  PROPERTY is a number or one of these names:\n" + PropertyTable::listing() +
             "  Boolean and integer properties print value and range; records print as hex.\n",
         {"-p"}, {}, runGet},
        {"set", "change a property",
         "usage: zvctl set HOST PROPERTY VALUE [-p PORT] [--json]\n"
         "  VALUE: 0/1/true/false/on/off for booleans, a number for integers, hex bytes for records\n"
         "  (for example 'zvctl set HOST led 0301' turns LED 3 on). PROPERTY as for get.\n",
         {"-p"}, {}, runSet},
        {"streams", "the RTSP URLs the box serves, each checked",
         "usage: zvctl streams HOST [-p PORT] [--all] [--json]\n"
         "  Builds the URLs from the box's tables and checks each with an RTSP DESCRIBE; prints those\n"
         "  that answer. --all also prints the ones that did not answer. Exit 1 when none answers.\n",
         {"-p"}, {"--all"}, runStreams},
        {"grab", "save frames of a stream as PNG images",
         "usage: zvctl grab HOST STREAM [-n N] [-o DIR] [--json]\n"
         "  STREAM is a URL (rtsp://...) or a stream name such as depth/640_400_30_y16. Saves N frames\n"
         "  (default 1) into DIR (default .) as <stream>-<number>.png and prints one line per frame:\n"
         "  number, timestamp, size, light type, file. Depth (y16/y14) is drawn with a colour map and a\n"
         "  legend of its range in mm; IR and y8 as grey; RLE and grey JPEG are decoded; H.264 is decoded\n"
         "  with GStreamer's openh264dec.\n",
         {"-n", "-o"}, {}, runGrab},
        {"watch", "follow the IMU, key and battery records live",
         "usage: zvctl watch HOST [-P PORT] [-d SECONDS] [--json]\n"
         "  Prints the IMU rate and last sample every second, key events as they happen and battery\n"
         "  readings (every 11 s). Ctrl-C stops; -d stops after SECONDS. -P: high-frequency port (8900).\n",
         {"-P", "-d"}, {}, runWatch},
        {"monitor", "one refreshing screen of the box's health",
         "usage: zvctl monitor HOST [-p PORT] [-P PORT] [-i SECONDS] [-c COUNT] [-s STREAMS] [--json]\n"
         "  Plays one stream of each kind the box serves (or those of -s) and shows every SECONDS\n"
         "  (default 2): control heartbeat round trip, camera link state, key flag, the frames per\n"
         "  second received of each stream, the last battery reading and the IMU rate from the\n"
         "  high-frequency stream, the upgrade status, and what the box's documented behaviour says\n"
         "  its LEDs show (the box does not report them). Ctrl-C stops; -c stops after COUNT screens.\n"
         "  With --json one document per refresh.\n"
         "  -s STREAMS comma-separated kinds (depth) or stream names (depth/640_400_30_y16), at most\n"
         "             one per kind: the box lets one connection claim each kind\n"
         "  -P PORT    high-frequency port (default: from the box's tables, else 8900)\n",
         {"-p", "-P", "-i", "-c", "-s"}, {}, runMonitor},
        {"upload", "check an image, upload it and follow the upgrade",
         "usage: zvctl upload HOST FILE [-p PORT]\n"
         "  Checks FILE as the box will (a camera image for the attached camera, or a board image);\n"
         "  a wrong image is refused before a byte is sent. Then uploads it with progress on stderr\n"
         "  and follows the upgrade status until done (exit 0) or failed (exit 1). Ctrl-C during the\n"
         "  upload ends it (exit 130) and the box abandons it; nothing is flashed.\n",
         {"-p"}, {}, runUpload},
        {"view", "a window that shows streams live",
         "usage: zvctl view HOST [STREAM...] [-p PORT] [-d SECONDS] [--json]\n"
         "  Opens a window that shows the streams live, two to a row: depth with the colour map and\n"
         "  legend of grab, IR and 8-bit streams grey, color decoded (JPEG, or H.264 with GStreamer's\n"
         "  openh264dec). Each picture's caption gives the frames per second received and the age of\n"
         "  the shown frame (how long ago it arrived here). A stream that fails or falls silent (the\n"
         "  box rebuilds its servers after a camera event) is played afresh.\n"
         "  STREAM is a kind (depth) or a stream name (depth/640_400_30_y16), at most one per kind;\n"
         "  default: depth, ir and color, the first served stream of each. The window goes to the\n"
         "  desktop's video sink (DISPLAY). Every second one line per stream (or one JSON document)\n"
         "  on standard output. Closing the window or Ctrl-C ends it; -d ends it after SECONDS.\n",
         {"-p", "-d"}, {}, runView},
    };
}

}  // namespace

const std::vector<Command>& Commands::all() {
    // A function-local static is built on the first call, and C++11 makes that first build
    // thread-safe. Later calls return the same vector, so the references and the Command pointers
    // from find() stay valid until the program ends.
    static const std::vector<Command> commands = build();
    return commands;
}

const Command* Commands::find(const std::string& name) {
    // The search is linear in table order and needs an exact, case-sensitive match, with no
    // prefixes or abbreviations. If two entries shared a name, the first would always win.
    for (const Command& c : all()) {
        if (c.name == name) return &c;
    }
    // An unknown name gives nullptr, which each caller has to check before it reads the entry or
    // calls its run function.
    return nullptr;
}

}  // namespace zvctl
