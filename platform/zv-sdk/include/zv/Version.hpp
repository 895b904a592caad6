// Version of the camera SDK library.
#pragma once

namespace zv {

class Version {
public:
    static int getMajor();
    static int getMinor();
    static int getPatch();
};

}  // namespace zv
