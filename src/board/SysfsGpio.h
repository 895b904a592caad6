// Sysfs GPIO helpers shared by the LEDs and the keys: export a pin and write its attributes.
#pragma once

#include <string>

namespace board_periph {

class SysfsGpio {
public:
    // The pin's directory as the process sees it ("/sys/class/gpio/gpio%d" under the board root).
    static std::string directory(int gpio);
    // Exports the pin unless its directory already exists; 0 or -1 (errors printed).
    static int exportPin(int gpio);
    // Writes text to the pin's attribute file (opened write-only, no creation); 0 or -1.
    static int writeAttribute(int gpio, const char* attribute, const std::string& text);
};

}  // namespace board_periph
