#pragma once

#include "app/form_layout.h"

#include <gtkmm/label.h>

#include <string>

namespace snapvane {

// A captioned, etched frame. Its children are placed relative to its top-left corner.
class TGroupBox : public FormLayout {
public:
    TGroupBox(int width, int height, const std::string& caption);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    Gtk::Label caption_;
};

} // namespace snapvane
