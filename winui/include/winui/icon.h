// An icon object that owns its HICON; assigning copies the picture.
#pragma once

#include <windows.h>

#include "common/unique_handle.h"

namespace lnt::winui {

class Icon {
public:
    Icon() = default;
    explicit Icon(HICON copyOf) { Assign(copyOf); }
    void Assign(HICON copyOf) { icon_.reset(copyOf ? CopyIcon(copyOf) : nullptr); }
    void Assign(const Icon& other) { Assign(other.Handle()); }
    HICON Handle() const { return icon_.get(); }
    bool Empty() const { return !icon_; }

private:
    UniqueIcon icon_;
};

}  // namespace lnt::winui
