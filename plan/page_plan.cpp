#include "plan/page_plan.h"

#include "files/file_writer.h"
#include "files/output_clash.h"
#include "files/picture_file.h"
#include "plan/output_checks.h"
#include "rules/file_settings.h"
#include "rules/http_status.h"
#include "rules/json_lines.h"
#include "rules/output_names.h"
#include "rules/page_address.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <sys/stat.h>

namespace snapvane {
namespace {

// The size of the file at path, or -1 when there is none.
long long SizeOf(const std::string& path) {
    struct stat info {};
    // A folder or device counts as no file, and so does a path that stat fails on for whatever
    // reason.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

// Whether the row says ok and names the files this run writes, and they are there, each as long as
// the row says: a row whose settings then count.
bool FilesThere(const ReportRow& row, const PageTask& task) {
    if (!row.ok || row.bmp_file != task.bmp_path || SizeOf(task.bmp_path) != row.bmp_bytes)
        return false;
    // A picture of any format: a row of another format than the recipe's is one of other settings.
    for (const Codec codec : kCodecs)
        if (row.jpeg_file == PicturePath(task, codec))
            return SizeOf(row.jpeg_file) == row.jpeg_bytes;
    return false;
}

// check(i) for each i below count, on as many threads as there are processors (at most 8), each
// taking every so many: a file's check waits for the disk more than for the processor.
std::vector<char> OnThreads(std::size_t count, const std::function<bool(std::size_t)>& check) {
    std::vector<char> results(count);
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), (count + 255) / 256), 1, 8);
    auto from = [&](std::size_t first) {
        for (std::size_t i = first; i < count; i += threads)
            results[i] = check(i);
    };
    std::vector<std::future<void>> others;
    for (std::size_t first = 1; first < threads; ++first)
        others.push_back(std::async(std::launch::async, from, first));
    from(0);
    for (std::future<void>& other : others)
        other.get();
    return results;
}

// Folders "out" and "out/" both give "out/a.bmp" for "a.bmp"; an empty folder leaves the bare
// name, relative to the working directory.
std::string PathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Each page's BMP path in folder, by its address's name; a page whose name is another's gets none,
// and why.
void NamePages(std::vector<PageTask>& pages, const std::string& folder) {
    std::vector<std::string> addresses, names;
    addresses.reserve(pages.size());
    names.reserve(pages.size());
    for (const PageTask& page : pages) {
        addresses.push_back(page.recipe.address);
        names.push_back(StableOutputName(page.recipe.address));
    }
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].bmp_path = PathIn(folder, names[i] + ".bmp");
    for (const NameClash& clash : NameClashes(addresses, names)) {
        pages[clash.address].bmp_path.clear();
        pages[clash.address].refusal = NameClashText(names[clash.address], addresses[clash.owner]);
    }
}

} // namespace

std::vector<Codec> PictureCodecs(const PageRecipe& recipe) {
    switch (recipe.format) {
    case PageRecipe::Format::Jpeg:
        return {Codec::kJpeg};
    case PageRecipe::Format::Webp:
        return {Codec::kWebp};
    case PageRecipe::Format::Avif:
        return {Codec::kAvif};
    case PageRecipe::Format::Auto:
        break;
    }
    return {kCodecs.begin(), kCodecs.end()};
}

std::string PicturePath(const PageTask& task, Codec codec) {
    const std::string& bmp = task.bmp_path;
    return bmp.substr(0, bmp.size() - std::string_view(".bmp").size()) + CodecExtension(codec);
}

bool StillDone(const ReportRow& row, const PageTask& task) {
    if (!FilesThere(row, task)) return false;
    const std::optional<BmpSize> bmp = WholePictureSize(task.bmp_path, row.bmp_bytes);
    const std::optional<BmpSize> picture = WholePictureSize(row.jpeg_file, row.jpeg_bytes);
    const PixelSize& thumb = task.recipe.thumb;
    // A page taken whole has a miniature as tall as the page's share of the width gives it.
    return bmp && picture && *bmp == *picture && bmp->width == thumb.width &&
           (task.recipe.full_page || bmp->height == thumb.height);
}

std::uint64_t ReportRoom(const PagePlan& plan, ReportFormat format) {
    // What a page may tell of itself besides: a title, or an error of the engine's, escaped.
    constexpr std::uint64_t kToldRoom = 128;
    std::vector<std::uint64_t> room_of_page(plan.pages.size());
    for (std::size_t page = 0; page < plan.pages.size(); ++page) {
        if (plan.earlier[page]) continue;
        const PageTask& task = plan.pages[page];
        ReportRow row;
        row.url = AddressForShow(task.recipe.address);
        row.ok = true;
        row.bmp_file = task.bmp_path;
        row.bmp_bytes = row.jpeg_bytes = 1LL << 40;
        for (const Codec codec : PictureCodecs(task.recipe))
            if (PicturePath(task, codec).size() > row.jpeg_file.size())
                row.jpeg_file = PicturePath(task, codec);
        row.psnr_db = 99.99;
        row.ssim = -0.9999;
        row.waited_ms = 1LL << 40;
        row.quality = 100;
        row.settings = FileSettings(task.recipe);
        row.http_status = 599;
        row.final_url = row.url;
        row.phash = ~std::uint64_t{0};
        room_of_page[page] = ReportRowLine(format, row).size() + kToldRoom;
    }
    std::uint64_t room = 0;
    for (const std::size_t page : plan.page_of_line)
        room += room_of_page[page];
    return room;
}

void RemoveLeftovers(const std::string& output_folder) {
    RemoveAbandonedTemporaryFiles(output_folder);
}

PagePlan PlanPages(const BatchOptions& options, const std::vector<PageRecipe>& lines) {
    PagePlan plan;
    std::unordered_map<std::string, std::size_t> page_of_address;
    // The report shows an address's password as ***: its rows are found by the address as shown.
    std::unordered_map<std::string, std::size_t> page_of_shown;
    plan.page_of_line.reserve(lines.size());
    for (const PageRecipe& recipe : lines) {
        const std::string& address = recipe.address;
        const auto [place, added] = page_of_address.try_emplace(address, plan.pages.size());
        if (added) {
            page_of_shown.try_emplace(AddressForShow(address), plan.pages.size());
            plan.pages.push_back({recipe, {}, {}});
        } else if (plan.pages[place->second].recipe != recipe) {
            const std::string difference = SettingsDifference(
                recipe, FileSettings(plan.pages[place->second].recipe), "its first line");
            throw UsageError("'" + AddressForShow(address) +
                             "' is on several lines of the list with other options" +
                             (difference.empty() ? "" : " (" + difference + ")") +
                             ": it has one pair of files; give it once, or the same options");
        }
        plan.page_of_line.push_back(place->second);
    }
    NamePages(plan.pages, options.output_folder);
    CheckInputsAreNotOutputs(options, plan.pages);
    CheckDestinations(options);
    plan.earlier.resize(plan.pages.size());
    if (options.resume) {
        std::ifstream file(ResumedFile(options), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        // The rows whose files are there, each with its page: whether they still hold is checked
        // once the settings of all of them are known to be this run's.
        std::vector<std::pair<std::size_t, ReportRow>> found;
        for (ReportRow& row : ReadAnyReport(text).value_or(std::vector<ReportRow>{})) {
            const auto page = page_of_shown.find(row.url);
            if (page == page_of_shown.end() || !FilesThere(row, plan.pages[page->second]) ||
                FailsByStatus(row.http_status, options.accept_status))
                continue;
            // A report written before rows told their settings: the files may be any.
            if (row.settings.empty()) continue;
            if (const std::string difference =
                    SettingsDifference(plan.pages[page->second].recipe, row.settings);
                !difference.empty())
                throw UsageError(
                    "--resume: the report's pages were made with other settings: " + difference +
                    "; give those settings to resume the run, or leave out --resume to redo "
                    "every page");
            found.emplace_back(page->second, std::move(row));
        }
        const std::vector<char> holds = OnThreads(found.size(), [&](std::size_t i) {
            return StillDone(found[i].second, plan.pages[found[i].first]);
        });
        for (std::size_t i = 0; i < found.size(); ++i)
            if (holds[i]) plan.earlier[found[i].first] = std::move(found[i].second);
        RemoveLeftovers(options.output_folder);
    }
    return plan;
}

void CheckInputsAreNotOutputs(const BatchOptions& options, const std::vector<PageTask>& pages) {
    std::vector<GivenFile> lists;
    for (const AddressSource& source : options.sources)
        if (source.kind == AddressSource::Kind::File) lists.push_back({"--input", source.text});
    // What a page's recipe read from files, once each however many pages name it: the run must not
    // write over a cookies file, a script or a style sheet it was given.
    const auto read = [&lists](const char* option, const std::string& path, const char* what) {
        if (path.empty()) return;
        for (const GivenFile& list : lists)
            if (list.option == option && list.path == path) return;
        lists.push_back({option, path, what});
    };
    for (const PageTask& page : pages) {
        read("--cookies", page.recipe.cookies_file, "the cookies file");
        read("--javascript", page.recipe.javascript.file, "the script");
        read("--style", page.recipe.style.file, "the style sheet");
    }
    std::vector<WrittenFile> written;
    written.reserve(2 * pages.size());
    for (const PageTask& page : pages) {
        if (page.bmp_path.empty()) continue;
        const std::string shown = AddressForShow(page.recipe.address);
        written.push_back({page.bmp_path, "the BMP of " + shown});
        for (const Codec codec : PictureCodecs(page.recipe))
            written.push_back({PicturePath(page, codec),
                               std::string("the ") + CodecTitle(codec) + " of " + shown});
    }
    const std::string clash = OutputClash(
        lists, {{"--report", options.report}, {"--jsonl", options.jsonl}, {"--html", options.html}},
        written, options.output_folder, options.resume);
    if (!clash.empty()) throw UsageError(clash);
}

} // namespace snapvane
