// Placeholder until the image tools land.
#include "platform/media/image_tools.h"

namespace pc {

int image_info_main(const std::string&, std::string*, std::string* err) {
    *err = "--image-info is not available yet";
    return 2;
}

int convert_main(const std::string&, const std::string&, bool, std::string* err) {
    *err = "--convert is not available yet";
    return 2;
}

}  // namespace pc
