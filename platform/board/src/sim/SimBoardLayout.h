// Creates the simulated board's files under a board root, keeping whatever already exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

class SimBoardLayout {
public:
    explicit SimBoardLayout(std::string root);

    // Creates every missing directory and file of the simulated board; false on an I/O error
    // or when the root is "/" (the host's own files are never populated).
    bool populate() const;
    // Rewrites the kernel's USB device list with or without the camera.
    bool writeUsbDevices(bool cameraAttached) const;

    // GPIO numbers the board uses: keys, power-off line, LEDs, auxiliary outputs.
    static const std::vector<int>& gpios();
    // The 64 KiB parameter file as it leaves the factory.
    static std::vector<uint8_t> factoryParameters();

private:
    bool makeDirectory(const std::string& boardPath) const;
    bool writeIfMissing(const std::string& boardPath, const std::string& content) const;
    bool populateGpio(int gpio) const;

    std::string mRoot;
};

}  // namespace board
