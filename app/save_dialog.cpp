#include "app/save_dialog.h"

#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/recentmanager.h>

#include <ctime>
#include <memory>

#include <unistd.h>

namespace snapvane {
namespace {

Glib::RefPtr<Gtk::FileFilter> Filter(const std::string& name, const std::string& pattern) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(name);
    filter->add_pattern(pattern);
    return filter;
}

// The file chooser adds each file it saves to the desktop's list of recently used files. The
// program keeps nothing between runs, so the entry is taken out again as soon as it appears, before
// the list is written; a file that was listed before this dialog opened (by another program) stays.
// (Turning the list off in the toolkit's settings would empty it for every program.)
void ForgetWhenRecorded(const std::string& uri, std::time_t opened) {
    if (uri.empty()) return;
    constexpr int kPollMs = 20;
    constexpr int kPatienceMs = 10000;
    auto recent = Gtk::RecentManager::get_default();
    auto waited = std::make_shared<int>(0);
    auto forget = [recent, uri, opened, waited] {
        if (recent->has_item(uri)) {
            try {
                if (recent->lookup_item(uri)->get_added() >= opened) recent->remove_item(uri);
            } catch (const Glib::Error&) {
                // Gone already.
            }
            return false;
        }
        *waited += kPollMs;
        return *waited < kPatienceMs;
    };
    if (forget()) Glib::signal_timeout().connect(forget, kPollMs);
}

} // namespace

TSaveDialog::TSaveDialog(Gtk::Window& owner)
    : dialog_(owner, "Save Screenshot", Gtk::FILE_CHOOSER_ACTION_SAVE) {
    dialog_.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog_.add_button("_Save", Gtk::RESPONSE_ACCEPT);
    dialog_.set_default_response(Gtk::RESPONSE_ACCEPT);
    dialog_.set_current_folder(Glib::get_current_dir());
    dialog_.add_filter(Filter("BMP file", "*.bmp"));
    auto jpeg = Filter("Jpeg file", "*.jpg");
    dialog_.add_filter(jpeg);
    dialog_.set_filter(jpeg);
    dialog_.set_do_overwrite_confirmation(false);
    dialog_.set_resizable(true);
    dialog_.set_local_only(true);
}

bool TSaveDialog::Execute() {
    const std::time_t opened = std::time(nullptr);
    const int response = dialog_.run();
    dialog_.hide();
    if (response != Gtk::RESPONSE_ACCEPT) return false;
    std::string name = dialog_.get_filename();
    if (name.empty()) return false;
    ForgetWhenRecorded(dialog_.get_uri(), opened);
    const std::string base = Glib::path_get_basename(name);
    if (base.find('.') == std::string::npos) name += ".jpg";
    file_name_ = name;
    // The chosen folder becomes the working directory, and the next dialog starts there.
    if (chdir(Glib::path_get_dirname(name).c_str()) != 0) {
        // The folder is gone or closed to us: the save itself will report it.
    }
    return true;
}

} // namespace snapvane
