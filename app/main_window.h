#pragma once

#include "app/bevel.h"
#include "app/busy_cursor.h"
#include "app/compare_window.h"
#include "app/form_layout.h"
#include "app/group_box.h"
#include "app/image_view.h"
#include "app/progress_bar.h"
#include "app/status_bar.h"
#include "browser/web_browser.h"
#include "form/form_model.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/window.h>

#include <exception>
#include <memory>
#include <string>

namespace snapvane {

// The main window's controls, by name. Member order is creation order.
struct TForm1Controls {
    Gtk::Box Frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::MenuBar MainMenu1;
    Gtk::MenuItem File1{"_File", true};
    Gtk::Menu FileMenu;
    Gtk::MenuItem SaveScreenshot1{"_Save Screenshot", true};
    Gtk::MenuItem Exit1{"E_xit", true};
    Gtk::MenuItem About1{"_About", true};

    FormLayout ClientArea{805, 538};
    TSplitter Splitter1;
    TStatusBar StatusBar1{805, 19, {500, 100, 50}};
    TSplitter Splitter2;
    TPanel Panel1{640, 480};
    TWebBrowser WebBrowser1;

    Gtk::Label StaticText2{"Address:"};
    Gtk::Entry UrlInput;
    Gtk::Button ReloadButton{"Reload"};
    Gtk::Button CaptureButton{"Capture "};
    Gtk::Label StaticText1{"Screenshot"};
    TBevel Bevel1;
    TImage BmpImage;
    Gtk::Label Label3{"BMP"};
    Gtk::Button SpeedButton1;
    Gtk::Image SpeedButton1Glyph;
    TBevel Bevel2;
    TImage JpgImage;
    Gtk::Label Label4{"JPG"};
    Gtk::Label Label1{"JPEG Compression: "};
    Gtk::Label Label2;
    Gtk::Scrollbar ScrollBar1;
    Gtk::CheckButton GrayScaleCheckBox{"GrayScale (JPG)"};
    Gtk::CheckButton ProgEncodeCheckBox{"Progressive Encoding"};
    TGroupBox GroupBox1{147, 97, "Image Sizes"};
    Gtk::Label lbmpsize;
    Gtk::Label StaticText3{"BMP:"};
    TProgressBar bmpsizeBar;
    Gtk::Label ljpgsize;
    Gtk::Label StaticText4{"JPEG:"};
    TProgressBar jpgsizeBar;

    // The comparison window: made the first time it is opened; closing it only hides it.
    std::unique_ptr<TCompareWindow> CompareWindow;
};

// The main window: the address row, the browser pane, the column of capture and conversion
// controls, the status bar and the menu. What it holds besides its widgets is its model: the
// handlers hand their input to the model's operations, and the controls show what the model holds
// whenever it changes. The browsing handlers are in app/navigation.cpp, the commands in
// app/form_commands.cpp.
class TForm1 : public Gtk::Window, private TForm1Controls {
public:
    TForm1();
    ~TForm1() override;

    // The window's creation handler: quality 80 and the load gauge in the status bar.
    void Initialize();

    // File and About menu.
    void AboutButtonClick();
    void Exit1Click();

    // Browsing.
    // The address given on the command line: typed into the address box and loaded as by Enter.
    void OpenAddress(const std::string& address);
    void URLKeyPress(char Key);
    void ReloadButtonClick();
    void WebBrowser1NavigateComplete2(TWebBrowser* pDisp, const std::string& URL);
    void WebBrowser1ProgressChange(int Progress, int ProgressMax);
    void WebBrowser1DocumentComplete(TWebBrowser* pDisp, const std::string& URL);
    void WebBrowser1StatusTextChange(const std::string& Text);

    // Capture, conversion and saving. A capture ends when the page has drawn itself, after the
    // handler returns.
    void CaptureButtonClick();
    bool CaptureUnderWay() const { return capture_under_way_ != nullptr; }
    void ScrollBar1Change();
    void GrayScaleCheckBoxClick();
    void ProgEncodeCheckBoxClick();
    void SpeedButton1Click();
    void SaveScreenshot1Click();
    // The magnified comparison of the two miniatures (double click on either, or Ctrl+K).
    void OpenCompareWindow();

    // What the window holds, as its commands left it.
    const FormModel& Model() const { return model_; }
    // The load progress bar inside the status bar.
    TProgressBar& LoadGauge() { return *load_gauge_; }

    // The controls, for what drives the window as a user would and reads what it shows (the tests,
    // the benchmark). The program's own code outside the window goes through its handlers.
    TForm1Controls& Controls() { return *this; }

protected:
    bool on_key_press_event(GdkEventKey* event) override;

private:
    void Layout();
    void SetUpControls();
    void Connect();
    void CaptureDrawn(std::exception_ptr error, int w, int h);
    // The address box's text as an address to load: one typed without a scheme is completed in
    // the box, and the first status panel says so.
    std::string TypedAddressToLoad();
    void ShowModel();

    FormModel model_;
    // The busy cursor of the capture waiting for its page; none when no capture is under way.
    std::unique_ptr<BusyCursor> capture_under_way_;
    TProgressBar* load_gauge_ = nullptr; // the status bar owns it
};

} // namespace snapvane
