#pragma once

#include "camera/bitmap24.h"

namespace lnt {

// What the camera component needs of the preview window. Called on the GUI thread only.
class PreviewSink {
public:
    // live = true: the picture is shown and the "NOT CONNECTED" label hidden; false: the reverse.
    virtual void SetLive(bool live) = 0;
    // Copies the frame (pixels and size); the caller keeps its bitmap.
    virtual void CopyFrame(const Bitmap24& frame) = 0;

protected:
    ~PreviewSink() = default;
};

}  // namespace lnt
