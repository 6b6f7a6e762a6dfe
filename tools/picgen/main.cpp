// picgen: draws the effect's 45 built-in pictures and a contact sheet of them.
//
//   picgen --out DIR [--contact-sheet FILE] [--threads N]
//   picgen --measure DIR [--tsv] [--threads N]
//
// The second form draws nothing: it prints how the pictures in DIR measure (measure.h).
//
// The output depends on nothing but this program: fixed seeds, no clock, and every
// picture computed on its own, so the thread count never changes a byte.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contact_sheet.h"
#include "encode.h"
#include "folded_sheet.h"
#include "inventory.h"
#include "measure.h"
#include "paper_texture.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

using picgen::JobKind;
using picgen::OutputFile;
using picgen::PictureJob;
using picgen::Raster;

constexpr int kThumbWidth = 320;
// Fixed, so the texture is the same in every run; another value changes the texture and every
// photograph that samples it.
constexpr uint32_t kPaperSeed = 0x9A9E4u;

struct Options {
    std::string outDir;
    std::string contactSheet;
    std::string measureDir;
    bool tsv = false;
    // 0 means not given: main then asks AvailableCores.
    int threads = 0;
};

// Cores this process may run on: under taskset or a CI quota that is fewer than the
// machine has, and more threads than cores only cost memory.
int AvailableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // The standard lets this return 0 when the count is unknown. main clamps it to 1 for drawing,
    // and RunMeasure works on the calling thread whatever the number.
    return static_cast<int>(std::thread::hardware_concurrency());
}

void Usage() {
    std::fprintf(stderr,
                 "usage: picgen --out DIR [--contact-sheet FILE] [--threads N]\n"
                 "       picgen --measure DIR [--tsv] [--threads N]\n");
}

// Fills *o from the command line. Returns false on an unknown option, a missing value, a bad
// thread count or a mix of the two modes, and main then prints the usage.
bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tsv") {
            o->tsv = true;
            continue;
        }
        // Every option handled below takes a value, so a last argument without one is refused
        // here, before its name is even looked at.
        if (i + 1 >= argc) return false;
        if (a == "--out") {
            o->outDir = argv[++i];
        } else if (a == "--measure") {
            o->measureDir = argv[++i];
        } else if (a == "--contact-sheet") {
            o->contactSheet = argv[++i];
        } else if (a == "--threads") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // The test of *end refuses trailing text such as "8x". An empty argument parses as 0
            // and fails n < 1; an overflowing one saturates and fails n > 256.
            if (end == nullptr || *end != '\0' || n < 1 || n > 256) return false;
            o->threads = static_cast<int>(n);
        } else {
            return false;
        }
    }
    // Measuring excludes both drawing outputs; drawing needs an output folder and excludes --tsv.
    // --threads goes with either.
    if (!o->measureDir.empty()) return o->outDir.empty() && o->contactSheet.empty();
    return !o->outDir.empty() && !o->tsv;
}

// What the workers share. The vectors are filled under the mutex in finishing order; main reads
// them only after joining the pool, and so without a lock.
struct Results {
    std::mutex mutex;  // guards thumbnails and messages
    std::vector<picgen::Thumbnail> thumbnails;
    std::vector<std::pair<int, std::vector<picgen::Crop>>> crops;  // by place on the sheet
    std::atomic<bool> failed{false};

    // Reports at once but stops nobody: the other jobs still run, and main turns the flag into
    // exit code 1 after the join.
    void Fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        std::fprintf(stderr, "picgen: %s\n", what.c_str());
        failed = true;
    }
    void AddThumbnail(const OutputFile& file, const Raster& image) {
        picgen::Thumbnail t;
        t.label = std::filesystem::path(file.path).filename().string();
        t.row = file.row;
        t.column = file.column;
        // Scaled before the lock is taken, so other workers wait only for the push and not for the
        // resampling.
        t.image = picgen::MakeThumbnail(image, kThumbWidth);
        std::lock_guard<std::mutex> lock(mutex);
        thumbnails.push_back(std::move(t));
    }
    void AddCrops(int place, std::vector<picgen::Crop> list) {
        std::lock_guard<std::mutex> lock(mutex);
        crops.emplace_back(place, std::move(list));
    }
};

// Frames whose 100 % crops go on the contact sheet, in this order after the paper's: the
// nearly open and the crumpled end of each sequence.
int CropPlace(const std::string& path) {
    // Compared with whole inventory paths, folder included, so these must follow any renaming
    // there. A path that matches none gives -1 and no crops.
    const char* const frames[] = {"RectSequence/KAVO_Rect_001.png", "RectSequence/KAVO_Rect_007.png",
                                  "RectSequence-2/KAVO-2_Rect_0001.png",
                                  "RectSequence-2/KAVO-2_Rect_0013.png"};
    for (int i = 0; i < 4; ++i)
        if (path == frames[i]) return i + 1;
    return -1;
}

void Emit(const Options& o, const OutputFile& file, const Raster& image, bool jpeg, Results* results,
          const std::vector<OutputFile>& copies = {}) {
    // Encoded once; the copies below are written from these same bytes, so they are identical
    // files. If encoding fails, neither a thumbnail nor a copy is made, while a failed write
    // doesn't keep the remaining names from being tried.
    std::vector<uint8_t> bytes;
    const bool encoded = jpeg ? picgen::EncodeJpeg(image, 98, &bytes) : picgen::EncodePng(image, &bytes);
    if (!encoded) {
        results->Fail("cannot encode " + file.path);
        return;
    }
    results->AddThumbnail(file, image);
    if (!picgen::WriteFileBytes(o.outDir + "/" + file.path, bytes))
        results->Fail("cannot write " + file.path);
    for (const OutputFile& copy : copies) {
        results->AddThumbnail(copy, image);
        if (!picgen::WriteFileBytes(o.outDir + "/" + copy.path, bytes))
            results->Fail("cannot write " + copy.path);
    }
}

// The open mask of the second sequence: white inside a rectangle inset by 5 % of the
// width and height on every side.
Raster InsetMask(int width, int height) {
    Raster mask(width, height, 4);
    // Whole pixels: a width of 1920 gives 96, so columns 96 to 1823 are white. Only the inside is
    // filled below; the margin stays as the new Raster starts out.
    const int insetX = width / 20;
    const int insetY = height / 20;
    for (int y = insetY; y < height - insetY; ++y) {
        uint8_t* row = mask.Row(y);
        std::fill(row + static_cast<ptrdiff_t>(insetX) * 4, row + static_cast<ptrdiff_t>(width - insetX) * 4,
                  static_cast<uint8_t>(255));
    }
    return mask;
}

// Carries out one job on a worker thread. `paper` is finished before the pool starts and is only
// read here, so it needs no lock.
void RunJob(const Options& o, const PictureJob& job, const Raster& paper, Results* results) {
    switch (job.kind) {
        case JobKind::PaperTexture:
            Emit(o, job.photo, paper, true, results);
            if (!o.contactSheet.empty())
                results->AddCrops(0, {picgen::CentreCrop("paper.jpg", paper, kThumbWidth)});
            break;
        case JobKind::OpenFirst: {
            // The untouched new Raster is the picture. The job's copies give the second sequence
            // its open frame, which is why OpenSecondMask writes just a mask.
            Emit(o, job.photo, Raster(job.photoWidth, job.photoHeight, job.photoChannels), false, results,
                 job.copies);
            Raster white(job.maskWidth, job.maskHeight, job.maskChannels);
            std::fill(white.pixels.begin(), white.pixels.end(), static_cast<uint8_t>(255));
            Emit(o, job.mask, white, false, results);
            break;
        }
        case JobKind::SheetFrame: {
            // Geometry is in frame-height units, so the one tuned sheet is rendered at the photo's
            // size and at the mask's, which differ in the second sequence.
            const float aspect = static_cast<float>(job.photoWidth) / static_cast<float>(job.photoHeight);
            const picgen::SheetGeometry g = picgen::TuneSheet(job.pose, aspect, job.earlier);
            const Raster mask = picgen::RenderSheetMask(g, job.maskWidth, job.maskHeight, job.maskChannels);
            const Raster photo =
                picgen::RenderSheetPhoto(g, paper, job.photoWidth, job.photoHeight, job.photoChannels);
            Emit(o, job.mask, mask, false, results);
            Emit(o, job.photo, photo, false, results);
            const int place = CropPlace(job.photo.path);
            if (!o.contactSheet.empty() && place > 0) {
                const std::string name = std::filesystem::path(job.photo.path).stem().string();
                results->AddCrops(place, picgen::FrameCrops(name, photo, mask, kThumbWidth));
            }
            break;
        }
        case JobKind::OpenSecondMask:
            Emit(o, job.mask, InsetMask(job.maskWidth, job.maskHeight), false, results);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        Usage();
        return 2;
    }
    // Returns before any folder is created, so measuring leaves the disk as it was.
    if (!o.measureDir.empty())
        return picgen::RunMeasure(o.measureDir, o.tsv, o.threads > 0 ? o.threads : AvailableCores());
    std::error_code ec;
    // The empty entry stands for the output folder itself. Folders that exist already are no
    // error.
    for (const char* sub : {"", kPaperUnfoldSequence.folder, kPaperUnfold2Sequence.folder}) {
        const std::string dir = sub[0] == '\0' ? o.outDir : o.outDir + "/" + sub;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "picgen: cannot create %s\n", dir.c_str());
            return 1;
        }
    }

    std::vector<PictureJob> jobs = picgen::BuildInventory();
    // Slow jobs start first, so that no long one is left running alone at the end. Equal costs
    // keep their inventory order.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const PictureJob& a, const PictureJob& b) { return a.cost > b.cost; });
    int threads = o.threads > 0 ? o.threads : AvailableCores();
    // More threads than jobs would find nothing to do. The upper bound is at least 1, as clamp
    // requires, because the inventory always holds the texture.
    threads = std::clamp(threads, 1, static_cast<int>(jobs.size()));

    // Every photograph carries the paper texture, so it is drawn before anything else.
    const auto paperJob = std::find_if(jobs.begin(), jobs.end(),
                                       [](const PictureJob& j) { return j.kind == JobKind::PaperTexture; });
    const Raster paper =
        paperJob == jobs.end()
            ? Raster()
            : picgen::RenderPaperTexture(paperJob->photoWidth, paperJob->photoHeight, kPaperSeed);

    Results results;
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        // Each next++ hands out an index exactly once. A worker stops when it draws one past the
        // end.
        for (size_t i = next++; i < jobs.size(); i = next++) RunJob(o, jobs[i], paper, &results);
    };
    std::vector<std::thread> pool;
    // One thread fewer than asked for, since the main thread works too; with a count of 1 none is
    // created.
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    // Tested after the join, when the flag is final. A failure therefore yields no contact sheet
    // instead of one with gaps.
    if (results.failed) return 1;

    if (!o.contactSheet.empty()) {
        // Thumbnails arrive in finishing order; the sheet must not depend on it.
        std::sort(results.thumbnails.begin(), results.thumbnails.end(),
                  [](const picgen::Thumbnail& a, const picgen::Thumbnail& b) {
                      // std::sort doesn't keep equal elements in order, so the result is fixed
                      // only while no two emitted pictures share a row and column.
                      return a.row != b.row ? a.row < b.row : a.column < b.column;
                  });
        std::vector<uint8_t> bytes;
        std::sort(results.crops.begin(), results.crops.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<picgen::Crop> crops;
        // Flattened by place, with the crops of one frame kept in the order they were made.
        for (auto& entry : results.crops)
            for (picgen::Crop& c : entry.second) crops.push_back(std::move(c));
        const Raster sheet = picgen::BuildContactSheet(results.thumbnails, crops, kThumbWidth);
        if (!picgen::EncodePng(sheet, &bytes) || !picgen::WriteFileBytes(o.contactSheet, bytes)) {
            std::fprintf(stderr, "picgen: cannot write %s\n", o.contactSheet.c_str());
            return 1;
        }
    }
    return 0;
}
