#pragma once

#include <gtkmm/progressbar.h>

namespace snapvane {

// A progress bar with an integer range and position; the position is kept within the range.
class TProgressBar : public Gtk::ProgressBar {
public:
    TProgressBar();

    void SetRange(int min, int max);
    void SetStep(int step) { step_ = step; }
    void SetSmooth(bool smooth);
    void SetPosition(int position);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Step() const { return step_; }
    bool Smooth() const { return smooth_; }
    int Position() const { return position_; }

private:
    void Show();

    int min_ = 0;
    int max_ = 100;
    int step_ = 10;
    bool smooth_ = false;
    int position_ = 0;
};

} // namespace snapvane
