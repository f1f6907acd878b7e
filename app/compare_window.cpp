#include "app/compare_window.h"

#include "image/magnify.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accelgroup.h>

namespace snapvane {
namespace {

std::string Caption(const std::string& what, const std::string& size) {
    return size.empty() ? what : what + ": " + size;
}

} // namespace

TCompareWindow::TCompareWindow() {
    set_title("Compare BMP and JPEG");
    set_resizable(false);
    set_border_width(8);
    set_skip_taskbar_hint(true);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);

    const int width = 120 * kMagnification, height = 90 * kMagnification;
    for (TImage* view : {&BmpView, &JpgView}) {
        view->set_size_request(width, height);
        view->set_halign(Gtk::ALIGN_START);
        view->set_valign(Gtk::ALIGN_START);
    }
    for (Gtk::Frame* frame : {&bmp_frame_, &jpg_frame_})
        frame->set_shadow_type(Gtk::SHADOW_IN);
    bmp_frame_.add(BmpView);
    jpg_frame_.add(JpgView);
    for (Gtk::Label* label : {&BmpCaption, &JpgCaption, &FiguresLabel})
        label->set_xalign(0);

    grid_.set_column_spacing(8);
    grid_.set_row_spacing(4);
    grid_.attach(BmpCaption, 0, 0);
    grid_.attach(JpgCaption, 1, 0);
    grid_.attach(bmp_frame_, 0, 1);
    grid_.attach(jpg_frame_, 1, 1);
    grid_.attach(FiguresLabel, 0, 2, 2, 1);
    grid_.attach(DifferenceCheckBox, 0, 3, 2, 1);
    add(grid_);

    BmpView.get_accessible()->set_name("BMP magnified 4 times");
    DifferenceCheckBox.signal_toggled().connect(
        sigc::mem_fun(*this, &TCompareWindow::ShowPictures));
    grid_.show_all();
    ShowPictures();
}

void TCompareWindow::SetContent(const Bitmap& bmp, const std::string& bmp_size, const Bitmap& jpeg,
                                const std::string& jpeg_size, const std::string& figures) {
    bmp_ = bmp;
    jpeg_ = jpeg;
    jpeg_size_ = jpeg_size;
    BmpCaption.set_text(Caption("BMP", bmp.Empty() ? "" : bmp_size));
    if (!figures.empty())
        FiguresLabel.set_text(figures);
    else if (bmp.Empty())
        FiguresLabel.set_text("No screenshot yet");
    else
        FiguresLabel.set_text("No JPEG of this screenshot yet");
    ShowPictures();
}

void TCompareWindow::ShowPictures() {
    BmpView.SetPicture(Magnify(bmp_, kMagnification));
    if (DifferenceCheckBox.get_active()) {
        const bool comparable =
            !bmp_.Empty() && bmp_.Width() == jpeg_.Width() && bmp_.Height() == jpeg_.Height();
        JpgView.SetPicture(
            comparable ? Magnify(AmplifiedDifference(bmp_, jpeg_, kDifferenceGain), kMagnification)
                       : Bitmap());
        JpgCaption.set_text("Difference × 4");
        JpgView.get_accessible()->set_name("Difference magnified 4 times");
    } else {
        JpgView.SetPicture(Magnify(jpeg_, kMagnification));
        JpgCaption.set_text(Caption("JPEG", jpeg_.Empty() ? "" : jpeg_size_));
        JpgView.get_accessible()->set_name("JPEG magnified 4 times");
    }
}

bool TCompareWindow::on_key_press_event(GdkEventKey* event) {
    if (event->keyval == GDK_KEY_Escape &&
        (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
        hide();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

bool TCompareWindow::on_delete_event(GdkEventAny*) {
    hide(); // kept for the next time
    return true;
}

} // namespace snapvane
