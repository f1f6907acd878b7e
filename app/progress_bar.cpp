#include "app/progress_bar.h"

#include <algorithm>

namespace snapvane {

TProgressBar::TProgressBar() {
    Show();
}

void TProgressBar::SetRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    SetPosition(position_);
}

void TProgressBar::SetSmooth(bool smooth) {
    smooth_ = smooth;
    // A bar in blocks is not drawn by this toolkit; every bar is continuous.
}

void TProgressBar::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    Show();
}

void TProgressBar::Show() {
    // Setting the same fraction again would still lay the bar out anew.
    const double fraction = max_ > min_ ? double(position_ - min_) / (max_ - min_) : 0.0;
    if (fraction != get_fraction()) set_fraction(fraction);
}

} // namespace snapvane
