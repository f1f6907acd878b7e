#pragma once

#include "app/form_layout.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

namespace snapvane {

// A status bar of text panels with a size grip at its right end: the panels have fixed widths but
// the last, which takes the room up to the grip. Other controls (the load gauge) can be placed on
// it like on any FormLayout.
class TStatusBar : public FormLayout {
public:
    TStatusBar(int design_width, int height, std::vector<int> panel_widths);

    void SetPanelText(int index, const std::string& text);
    std::string PanelText(int index) const;
    Gtk::Label& Panel(int index) { return *panels_.at(index); }
    int PanelWidth(int index) const { return widths_.at(index); }
    int Height() const { return height_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    class SizeGrip : public Gtk::DrawingArea {
    public:
        SizeGrip();

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
        bool on_button_press_event(GdkEventButton* event) override;
    };

    int height_;
    std::vector<int> widths_;
    std::vector<std::unique_ptr<Gtk::Label>> panels_;
    SizeGrip grip_;
};

} // namespace snapvane
