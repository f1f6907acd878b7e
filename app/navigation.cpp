// The main window's browsing handlers: the address box and Reload start a load (of an address typed
// without a scheme made whole first), and the pane's events become status texts, the load gauge,
// the address shown and the Capture button.
#include "app/main_window.h"
#include "rules/load_progress.h"
#include "rules/page_address.h"
#include "rules/texts.h"

namespace snapvane {

void TForm1::OpenAddress(const std::string& address) {
    UrlInput.set_text(address);
    URLKeyPress(13);
}

std::string TForm1::TypedAddressToLoad() {
    const std::string typed = UrlInput.get_text();
    const TypedAddress completed = CompleteAddress(typed);
    if (completed.taken != TypedAddress::Taken::AsTyped) {
        UrlInput.set_text(completed.address);
        StatusBar1.SetPanelText(0, CompletionNote(typed, completed));
    }
    return completed.address;
}

void TForm1::URLKeyPress(char Key) {
    if (Key == 13) WebBrowser1.Navigate2(TypedAddressToLoad());
}

void TForm1::ReloadButtonClick() {
    WebBrowser1.Navigate(TypedAddressToLoad());
}

void TForm1::WebBrowser1NavigateComplete2(TWebBrowser*, const std::string& URL) {
    StatusBar1.SetPanelText(0, "Opening " + URL);
}

void TForm1::WebBrowser1ProgressChange(int Progress, int ProgressMax) {
    const std::optional<int> percent = LoadPercent(Progress, ProgressMax);
    if (!percent) {
        StatusBar1.SetPanelText(0, "Done");
        StatusBar1.SetPanelText(2, "");
        load_gauge_->SetPosition(0);
        return;
    }
    StatusBar1.SetPanelText(2, "Loading " + PercentText(*percent));
    load_gauge_->SetPosition(*percent);
}

void TForm1::WebBrowser1DocumentComplete(TWebBrowser*, const std::string& URL) {
    CaptureButton.set_sensitive(true);
    UrlInput.set_text(URL);
}

// What the pane has to say (a page's alert, a page it stopped) goes to the first panel, like the
// navigation texts.
void TForm1::WebBrowser1StatusTextChange(const std::string& Text) {
    StatusBar1.SetPanelText(0, Text);
}

} // namespace snapvane
