// The host build: the stand-in has recorded the loader's message box.
#include "loader_message.h"

#include "standin.h"

const char *LoaderMessage() {
    const std::vector<StandInBox> &boxes = StandInBoxes();
    return boxes.empty() ? nullptr : boxes.back().text.c_str();
}
