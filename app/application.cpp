/*
 * Owns the toolkit, the style sheet and the main window through one global object, Application.
 * The order is fixed: Initialize() must come first, since CreateForm builds widgets, and Run()
 * then shows the stored form and blocks until it closes. The selectors in kLook reach only widgets
 * under one with the snapvane-form class, so a window opts in by adding it.
 */
#include "app/application.h"

#include "browser/graphics_drivers.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace snapvane {

TApplication Application;

namespace {

// The controls keep the sizes they were designed at: the toolkit's own paddings and minimum sizes
// would not fit them, so the main window's controls go without.
constexpr const char* kLook = R"css(
.snapvane-form { font-family: sans-serif; font-size: 8pt; }
.snapvane-form .address-caption { font-weight: bold; font-size: 10pt; }
.snapvane-form .quality-text { color: #ff0000; }
.snapvane-form button { min-height: 0; min-width: 0; padding: 0 2px; }
.snapvane-form button.speed-button { padding: 0; border-width: 1px; }
.snapvane-form entry { min-height: 0; padding: 0 3px; }
.snapvane-form checkbutton { padding: 0; }
.snapvane-form checkbutton label, .snapvane-form label.condensed {
    font-family: "DejaVu Sans Condensed", sans-serif; font-size: 7.5pt; }
.snapvane-form checkbutton check { min-width: 11px; min-height: 11px; margin: 0 3px 0 1px; }
.snapvane-form scrollbar { padding: 0; }
.snapvane-form scrollbar slider { min-width: 8px; min-height: 8px; margin: 1px; }
.snapvane-form scrollbar button { min-width: 14px; min-height: 14px; padding: 0; }
.snapvane-form progressbar trough, .snapvane-form progressbar progress { min-height: 0; min-width: 0; }
.snapvane-form progressbar.horizontal trough { min-height: 14px; }
.snapvane-form progressbar.horizontal progress { min-height: 12px; }
.snapvane-form progressbar.borderless trough { border: none; min-height: 13px; }
.snapvane-form progressbar.borderless progress { min-height: 13px; }
.snapvane-form menubar > menuitem { padding: 2px 6px; }
)css";

} // namespace

void TApplication::Initialize() {
    if (toolkit_) return;
    KeepGraphicsDriversOutOfThisProcess();
    g_set_prgname("snapvane");
    toolkit_ = Gtk::Application::create("org.snapvane.Snapvane", Gio::APPLICATION_NON_UNIQUE);
    // Registering runs the toolkit's startup here rather than in Run(), so the default screen
    // exists for the style provider below and widgets can be built before the loop.
    toolkit_->register_application();
    auto look = Gtk::CssProvider::create();
    look->load_from_data(kLook);
    // Application priority ranks above the theme but below the user's own style sheet.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), look,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void TApplication::Run() {
    // Without a form this returns at once.
    if (form_) toolkit_->run(*form_);
}

} // namespace snapvane
