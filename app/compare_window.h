#pragma once

#include "app/image_view.h"
#include "image/bitmap.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/frame.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>

namespace snapvane {

// The BMP miniature and its JPEG side by side, magnified with square pixels, each captioned with
// its size, the conversion's figures under them, and a check box that shows the difference of
// the two in place of the JPEG. Esc closes it.
class TCompareWindow : public Gtk::Window {
public:
    static constexpr int kMagnification = 4;
    static constexpr int kDifferenceGain = 4;

    TCompareWindow();

    // What to compare: the two miniatures, their size texts (empty when there is no picture) and
    // the figures of the conversion (empty when the JPEG is not of this BMP).
    void SetContent(const Bitmap& bmp, const std::string& bmp_size, const Bitmap& jpeg,
                    const std::string& jpeg_size, const std::string& figures);

    Gtk::Label BmpCaption;
    TImage BmpView;
    Gtk::Label JpgCaption;
    TImage JpgView;
    Gtk::Label FiguresLabel;
    Gtk::CheckButton DifferenceCheckBox{"_Difference", true};

protected:
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_delete_event(GdkEventAny* event) override;

private:
    void ShowPictures();

    Gtk::Grid grid_;
    Gtk::Frame bmp_frame_;
    Gtk::Frame jpg_frame_;
    Bitmap bmp_;
    Bitmap jpeg_;
    std::string jpeg_size_;
};

} // namespace snapvane
