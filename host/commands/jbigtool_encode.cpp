// jbigtool encode: an image read straight into a packed bitmap, saved through the codec.
#include <cstdio>
#include <functional>

#include "format/geometry.h"
#include "format/limits.h"
#include "host/images/black_and_white.h"
#include "host/images/image_convert.h"
#include "host/images/image_reader.h"
#include "host/commands/jbigtool.h"
#include "host/commands/pictures.h"
#include "host/images/tiff_writer.h"

namespace {

// The option names are repeated by hand in the two lists runEncode gives startCommand, so a new
// option has to be added in both places. The text holds literal %d and %02d, so it has to be
// printed as data and not as a format string.
const char* const HELP =
    "usage: jbigtool encode IN... OUT [--layers N] [--size WxH] [--image N] [--lossy]\n"
    "                              [--keep-depth | --threshold N | --mono] [--fax]\n"
#ifdef JBIGTOOL_WITH_MODULE
    "                              [--rows-per-stripe N] [--toolkit-form] [--format F]\n"
#else
    "                              [--rows-per-stripe N] [--format F]\n"
#endif
    "                              [--dpi N] [--threads N] [-q | -v]\n"
    "\n"
    "Encodes a PBM, PGM, PPM (raw or plain), PAM (BLACKANDWHITE, GRAYSCALE, RGB)"
#ifdef JBIGTOOL_HAVE_PNG
    " or PNG"
#endif
    "\nimage as a JBIG file: the standard stream (header, then stripe data)"
#ifdef JBIGTOOL_WITH_MODULE
    ", or with\n--module or --toolkit-form the toolkit's form"
#endif
    ". Black and white gives 1 bit per\n"
    "pixel, whatever form it comes in (8-bit RGB or gray holding only black and white,\n"
    "a palette of black and white), so it makes the same file as its PBM; gray the fewest of 1 to 8, 12 or 16\n"
    "bits that hold its maxval (12 and 16 bits scale the samples to the full range when\n"
    "maxval is not 4095 or 65535); colour 24 bits; a palette PNG keeps its indices and\n"
    "colours. What JBIG cannot hold (16-bit colour, alpha) is refused unless --lossy\n"
    "(colour to 8 bits a sample, alpha dropped).\n"
    "\n"
    "  --layers N   N resolution layers, each half the size of the next (default 1,\n"
    "               a single layer at full size); layer 0 must be at least 8 x 8\n"
    "  --size WxH   halve the image until it is about that size first (0 = not given)\n"
    "  --image N    the N-th image (from 1) of an input that holds several\n"
    "  --lossy      convert what JBIG cannot hold instead of refusing\n"
    "  --keep-depth keep the depth of a black-and-white image in gray or colour\n"
    "  --threshold N  make any image 1 bit per pixel: black where its gray level, on\n"
    "               the scale 0 to 255, is below N (colours by their luma)\n"
    "  --mono       the same as --threshold 128\n"
    "  --fax        the facsimile profile (T.85): one layer, black and white, stripes\n"
    "               of 128 rows; not with --layers\n"
    "  --rows-per-stripe N  rows of a stripe of the lowest layer (default: the\n"
    "               encoder's choice, 128 with --fax)\n"
#ifdef JBIGTOOL_WITH_MODULE
    "  --toolkit-form  the toolkit's own file, its palette segment after the header,\n"
    "               written by the module (as with --module)\n"
#endif
    "  --format F   jbig or tiff, whatever OUT's name\n"
    "  --dpi N      the resolution of a TIFF file's pages, N dots per inch\n"
    "  --threads N  code a gray image's bit planes on N threads (default 0: as many\n"
    "               as the machine has cores; 1: none); the same file at any N\n"
    "  -q, -v       say nothing but errors; or also sizes, ratio and time\n"
    "\n"
    "An input of several images (a Netpbm stream) needs --image N, or an OUT with %d,\n"
    "which is replaced by the image's number as printf does: 'page-%d.jbg' gives\n"
    "page-1.jbg, ...; 'page-%02d.jbg' page-01.jbg, ... Bytes after the last image that\n"
    "start no image are named in a warning.\n"
    "\n"
    "OUT ending in .tif or .tiff (or --format tiff) gets a TIFF file of JBIG pages,\n"
    "one page per image of every IN (a TIFF IN: one per page): compression 34661 with\n"
    "the standard stream, or with --fax compression 9 with the fax profile's. Each\n"
    "page keeps its input's resolution (PNG's pHYs, TIFF's tags), or --dpi N; without\n"
    "one it gets 200 dpi, and the tool says so. Several INs need a TIFF OUT or an OUT\n"
    "with %d. An OUT naming another image format (.png, .bmp, ...) is refused.\n"
    "IN '-' reads standard input, OUT '-' writes standard output. A file OUT is\n"
    "replaced only when the whole file has been written.\n";

// The most layers an image of this size can have: layer 0 at least 8 x 8.
uint32_t mostLayers(uint32_t width, uint32_t height) {
    // Counts the shifts that keep both sides at 8 or more, so the result is a number of layers and
    // not the index of the last one. For 64 x 64 the sizes 64, 32, 16 and 8 pass and 4 stops the
    // loop: 4 layers. A side below 8 gives 0, but saveOne has refused such an image before it
    // asks. The bound of 32 keeps the shift within a 32-bit value.
    uint32_t layers = 0;
    while (layers < 32 && ceilShift(width, layers) >= 8 && ceilShift(height, layers) >= 8) ++layers;
    return layers;
}

// Throws before the codec is called. It has to see the bitmap after settleDepth, because the row
// limit depends on the final bits per pixel: a row too long as 24-bit colour may fit once it is
// reduced to one bit.
void checkSavable(const HostBitmap& bitmap, const std::string& name) {
    const uint32_t w = bitmap.width(), h = bitmap.height();
    if (w < 8 || h < 8)
        throw Failure(name + ": the image is " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels; JBIG needs at least 8 x 8");
    // The bytes of an interleaved row (a plane's row for each bit) keep to 16 bits.
    const uint64_t planeRow = bytesPerRow(w);
    // The product is taken in 64 bits so that a wide image cannot wrap around and pass. The
    // message turns the same test round: MAX_DIMENSION divided by the bits gives the whole bytes a
    // plane's row may have, at eight pixels a byte.
    if (planeRow * bitmap.bitsPerPixel > MAX_DIMENSION)
        throw Failure(name + ": a row of " + std::to_string(w) + " pixels of " + counted(bitmap.bitsPerPixel, "bit") +
                      " is too long; at " + counted(bitmap.bitsPerPixel, "bit") +
                      " per pixel a JBIG file holds at most " +
                      std::to_string(MAX_DIMENSION / bitmap.bitsPerPixel * 8) + " pixels a row");
}

// Takes the bytes that were kept and the number there really were, and ends with dots when some
// are not shown: bytes 0a and ff with a total of 5 give "0a ff ...", with a total of 2 just "0a
// ff".
std::string hexBytes(const std::vector<uint8_t>& bytes, uint64_t total) {
    std::string text;
    // Two hex digits and the terminating zero need three of these.
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        text += (text.empty() ? "" : " ") + std::string(b);
    }
    return text + (total > bytes.size() ? " ..." : "");
}

// The command line once runEncode has checked it; the saving code takes it as const. The Given
// flags mark what the user typed, which the values alone cannot tell, since runEncode also fills
// in a layer count for --size.
struct Settings {
    uint32_t layers = 0;  // 0: one layer at full size
    // Tells a typed --layers from the count of 1 that --size brings with it. Only the typed one is
    // held against mostLayers in saveOne.
    bool layersGiven = false;
    Size wanted;
    bool sizeGiven = false;
    bool keepDepth = false;
    // Negative means no threshold. Zero is a real one, so tests have to be for >= 0 and not for
    // nonzero.
    int32_t threshold = -1;  // 0..255: every image to one bit per pixel at it
    bool fax = false;
    // 0 leaves the choice to the encoder.
    uint32_t rowsPerStripe = 0;
    uint32_t threads = 0;
    bool dpiGiven = false;
    // Holds a value only when dpiGiven is set; otherwise a TIFF page uses its input's resolution
    // or the default.
    Resolution dpi;
};

// The depth the image is saved at: one bit for black and white unless kept, or at
// the threshold. The bits per pixel it was read at.
uint32_t settleDepth(HostBitmap& bitmap, const Settings& settings) {
    // Taken before the bitmap is changed in place, since the verbose line in saveOne compares it
    // with the depth afterwards. A threshold goes before keepDepth here, though runEncode refuses
    // the two together.
    const uint32_t read = bitmap.bitsPerPixel;
    if (settings.threshold >= 0)
        applyThreshold(bitmap, uint32_t(settings.threshold));
    else if (!settings.keepDepth)
        reduceBlackAndWhite(bitmap);
    return read;
}

// The standard stream has no palette: one bit is 1 = black, more bits are gray values
// of maxval 2^P - 1. A one-bit image of black and white is put in that form; what a
// palette says beyond it is lost, and said.
void withoutPalette(const Tool& tool, HostBitmap& bitmap, const std::string& inName) {
    // With --keep-depth settleDepth has left a one-bit image as it was, so it is put into the
    // stream's form here. Success means that nothing is lost and nothing needs saying.
    if (bitmap.bitsPerPixel == 1 && reduceBlackAndWhite(bitmap)) return;
    // Without a palette, or above 8 bits, there are no palette colours to lose. This also keeps
    // the shift below small.
    if (bitmap.bitsPerPixel > 8 || bitmap.palette.empty()) return;
    const Plan plan = planPixels(bitmap.bitsPerPixel, bitmap.palette);
    // The highest value the depth can hold, which is the maxval a reader of the stream will
    // assume: 4 bits give 15. Gray values with maxval 10 need 4 bits, so they come back with the
    // same numbers but on a scale of 0 to 15, and the second note says so.
    const uint32_t top = (1u << bitmap.bitsPerPixel) - 1;
    // A one-bit image that gets this far has a palette that is not plain black and white, so its
    // colours are lost whatever kind the plan gives it.
    if (plan.kind == Kind::Colour || plan.kind == Kind::GrayLevels || bitmap.bitsPerPixel == 1)
        note(tool, inName + ": the palette's colours are not kept, only the pixels' indices (the standard "
                            "stream has no palette; --toolkit-form keeps it)");
    else if (plan.kind == Kind::GrayValues && plan.maxval < top)
        note(tool, inName + ": maxval " + std::to_string(plan.maxval) + " is not kept: the file reads back with maxval " +
                       std::to_string(top) + ", the same values (the standard stream has no palette; "
                       "--toolkit-form keeps it)");
}

// Saves one image that is wholly in memory, changing its depth in place on the way. With commit
// false the caller still owns the decision to keep OUT, as for the pages of a TIFF file. The start
// time is that of the whole run, so with several images the verbose time is the time elapsed so
// far, not the time of this image.
JbigCodec::Saved saveOne(Tool& tool, HostBitmap& bitmap, const Settings& settings, const std::string& inName,
                         OutputTarget& out, double start, bool commit = true) {
    // Comes first because the checks below, the palette notes and the --fax test all go by the
    // settled depth.
    const uint32_t readBits = settleDepth(bitmap, settings);
    checkSavable(bitmap, inName);
    // Only the standard stream drops the palette; the module's form keeps it, so there is nothing
    // to warn of there.
    if (!tool.usesModule()) withoutPalette(tool, bitmap, inName);
    // With --size the layers start from a smaller picture than this bitmap, so a limit worked out
    // from the full size would not apply.
    if (settings.layersGiven && !settings.sizeGiven) {
        const uint32_t most = mostLayers(bitmap.width(), bitmap.height());
        if (settings.layers > most)
            throw UsageError("--layers: at most " + std::to_string(most) + " for a " + std::to_string(bitmap.width()) +
                             " x " + std::to_string(bitmap.height()) + " image, not " +
                             std::to_string(settings.layers));
    }
    Size wanted = settings.wanted;
    // Layers asked for without a size mean the full size at the top layer. This has to use the
    // bitmap's own size, as wanted has not been filled in.
    if (settings.layers != 0 && !settings.sizeGiven) wanted = {bitmap.width(), bitmap.height()};

    // Tested on the settled depth, so a gray or colour file that holds only black and white passes
    // without --mono.
    if (settings.fax && bitmap.bitsPerPixel != 1)
        throw Failure(inName + ": " + counted(bitmap.bitsPerPixel, "bit") +
                      " per pixel; --fax writes black and white (--mono or --threshold N make it so)");
    Progress progress(tool, "encode " + inName, bitmap.height());
    SaveJob job;
    job.layers = settings.layers;
    // The module reads a size whenever it is given layers; the library only when asked.
    if (tool.usesModule() || settings.sizeGiven) job.wanted = wanted;
    job.fax = settings.fax;
    job.rowsPerStripe = settings.rowsPerStripe;
    job.threads = settings.threads;
    // Captures progress by reference; the codec may call it only while save runs, which is why
    // progress is ended after that call and not before.
    job.rowTaken = [&](uint32_t y) { progress.update(y); };
    const JbigCodec::Saved saved = tool.codec().save(bitmap, job, out);
    progress.end();
    const uint64_t bytes = saved.bytes;
    const Size written = saved.size;
    // Reached only if save did not throw, so a failed encode leaves OUT uncommitted.
    if (commit) out.commit();
    if (tool.verbosity == Verbosity::Verbose) {
        // The size of the raw rows at the settled depth, in 64 bits; the ratio is taken against
        // this and not against the size of the input file.
        const uint64_t packed = uint64_t(bitmap.rowBytes) * bitmap.height();
        const std::string depth =
            counted(bitmap.bitsPerPixel, "bit") + " per pixel" +
            (readBits != bitmap.bitsPerPixel ? " (read as " + std::to_string(readBits) + ")" : "");
        std::string size = std::to_string(written.width) + " x " + std::to_string(written.height);
        // The written size differs from the bitmap's when --size has halved the image.
        if (written.width != bitmap.width() || written.height != bitmap.height())
            size += " (from " + std::to_string(bitmap.width()) + " x " + std::to_string(bitmap.height()) + ")";
        // A very long OUT name makes snprintf cut the line at the end of this buffer rather than
        // run past it.
        char line[512];
        std::snprintf(line, sizeof line, "%s: %s, %s, %llu bytes packed, %llu bytes written (%.1f:1), %.0f ms",
                      out.name().c_str(), size.c_str(), depth.c_str(),
                      (unsigned long long)packed, (unsigned long long)bytes,
                      bytes ? double(packed) / double(bytes) : 0.0, 1000 * (secondsNow() - start));
        note(tool, line);
    }
    return saved;
}

// A PBM taken a row at a time, straight to the encoder: one layer at full size over
// the library, whose encoder writes each stripe as its rows come.
bool streamable(Tool& tool, const Settings& settings) {
    // (--threshold 0 makes a PBM white: that one goes through the bitmap.)
    return !tool.usesModule() && tool.codec().streams() && settings.layers == 0 && !settings.sizeGiven &&
           settings.threshold != 0;
}

// The counterpart of saveOne for rows that are not held in memory; callers ask streamable first.
// It passes on neither layers nor size, because streamable has ruled both out. A threshold of 1 to
// 255 needs no work here: black, level 0, is below it and white, level 255, is not, so the pixels
// stay as they are.
JbigCodec::Saved saveStreamed(Tool& tool, BitmapRows& rows, const Settings& settings, const std::string& inName,
                              OutputTarget& out, double start, bool commit = true) {
    const uint32_t width = rows.width(), height = rows.height();
    if (width < 8 || height < 8) {
        // Read first, as a whole image is: a cut raster is said before its size.
        std::vector<uint8_t> row((size_t(width) + 7) / 8);
        // The one buffer is overwritten by each row, as only the reading matters.
        for (uint32_t y = 0; y < height; ++y) rows.next(row.data());
        throw Failure(inName + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels; JBIG needs at least 8 x 8");
    }
    Progress progress(tool, "encode " + inName, height);
    SaveJob job;
    job.fax = settings.fax;
    job.rowsPerStripe = settings.rowsPerStripe;
    job.rowTaken = [&](uint32_t y) { progress.update(y); };
    // The codec pulls the rows: each call of the lambda takes the next one from the input. The
    // input therefore stands in the middle of the image until this returns, and nothing else may
    // read from it before then.
    const JbigCodec::Saved saved =
        tool.codec().saveRows(width, height, job, [&](uint8_t* row) { rows.next(row); }, out);
    progress.end();
    // Left to the caller when it still has to see what follows the image, which can be known only
    // after the last row was taken.
    if (commit) out.commit();
    if (tool.verbosity == Verbosity::Verbose) {
        // Rows are padded to whole bytes: 100 pixels take 13 bytes.
        const uint64_t packed = uint64_t((width + 7) / 8) * height;
        char line[512];
        std::snprintf(line, sizeof line, "%s: %u x %u, 1 bit per pixel, %llu bytes packed, %llu bytes written (%.1f:1), %.0f ms",
                      out.name().c_str(), width, height, (unsigned long long)packed, (unsigned long long)saved.bytes,
                      saved.bytes ? double(packed) / double(saved.bytes) : 0.0, 1000 * (secondsNow() - start));
        note(tool, line);
    }
    return saved;
}

// The resolution a TIFF page gets when neither its input nor --dpi gives one.
constexpr uint32_t DEFAULT_DPI = 200;

// What OUT is to hold: JBIG streams (the default), or a TIFF file of JBIG pages. With
// `refuse`, a name of another image format is refused.
bool writesTiff(const Arguments& a, const std::string& out, bool refuse = false) {
    // Both the option and the name can decide, and the option goes first: --format jbig with an
    // OUT of page.png returns before the list of refused names is reached. runEncode calls this
    // twice, early without refuse to learn the kind of output and again with it once the inputs
    // are open.
    std::string extension = extensionOf(out);
    // Lowers ASCII letters only, whatever the locale, so .TIF counts as .tif.
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (a.has("format")) {
        const std::string& f = a.options.at("format");
        if (f == "tiff" || f == "tif") return true;
        if (f == "jbig" || f == "jbg") return false;
        throw UsageError("--format: jbig or tiff, not '" + f + "'");
    }
    if (extension == "tif" || extension == "tiff") return true;
    // Names of the image formats encode reads, and others it writes none of.
    for (const char* other : {"pbm", "pgm", "ppm", "pnm", "pam", "png", "bmp", "jpg", "jpeg", "gif", "webp", "pdf"})
        if (refuse && extension == other)
            throw UsageError(out + ": ." + extension + " is not a format encode writes; it writes JBIG (.jbg, or any "
                             "other name) and TIFF (.tif, .tiff), or --format jbig|tiff; nothing written");
    return false;
}

// The images of every IN in order, each saved as it is read: as pages of one TIFF
// file, or as JBIG files named by OUT's number field.
class ManyImages {
public:
    // The tool, the settings and the read options are held by reference and have to outlive the
    // object. It serves a single run, since the image count and the list of undated inputs are not
    // reset.
    ManyImages(Tool& tool, const Settings& settings, const ReadOptions& read, bool tiff, const std::string& outName,
               uint32_t pick)
        : tool_(tool), settings_(settings), read_(read), tiff_(tiff), outName_(outName), pick_(pick) {}

    // In TIFF mode one output stays open over all inputs and is committed at the very end, so a
    // failure in any of them leaves it uncommitted. In JBIG mode place commits each file by
    // itself, so those finished before a failure stay.
    void run(std::vector<ByteInput>& opened) {
        start_ = secondsNow();
        if (tiff_) {
            out_.prepare(outName_);
            // Every input is compared before the output is opened, so that a file named on both
            // sides is refused while it is still whole.
            for (const ByteInput& input : opened) refuseSameFile(input.identity(), out_.identity(), input.name(), out_.name());
            refuseTerminal(out_.isStandardOutput(), "a TIFF file");
            out_.open();
            if (!out_.seekable())
                throw Failure(out_.name() + ": a TIFF file is written to a file (its directories are written back "
                              "into it), not to a pipe; nothing written");
            // From here on a non-null writer_ is what tells save and place that they are making
            // TIFF pages.
            writer_ = std::make_unique<TiffWriter>(out_);
        }
        for (ByteInput& input : opened) {
            uint8_t head[8];
            const size_t got = input.peekBytes(head, sizeof head);
            // A TIFF input is taken as a whole and leaves this loop at once; the inner loop is for
            // inputs whose images follow one another in the stream.
            if (looksLikeTiff(head, got)) {
                readTiffInput(input);
                continue;
            }
            HostBitmap bitmap;
            bool any = false;
            for (;;) {
                // Streaming is tried first. When open gives no rows, the same image falls through
                // to readImage and goes through the bitmap.
                if (streamable(tool_, settings_) && moreImages(input)) {
                    if (std::unique_ptr<BitmapRows> rows = BitmapRows::open(input, read_)) {
                        any = true;
                        // The empty resolution stands for none known, so in a TIFF file the page
                        // gets --dpi or the default.
                        place(input.name(), input.identity(), {}, [&](OutputTarget& out, bool commit) {
                            return saveStreamed(tool_, *rows, settings_, input.name(), out, start_, commit);
                        });
                        continue;
                    }
                }
                if (!readImage(input, bitmap, read_)) break;
                any = true;
                save(bitmap, input.name(), input.identity());
            }
            // Checked for each input, so one empty IN fails the run even if the others held
            // images.
            if (!any) throw Failure(input.name() + ": empty; no image in it");
        }
        if (writer_) {
            // The directories have to be complete before the commit puts the file in place. The
            // note comes after both, once, and names all the inputs that had no resolution.
            writer_->finish();
            out_.commit();
            if (!undated_.empty())
                note(tool_, out_.name() + ": no resolution in " + undated_ + "; wrote " + std::to_string(DEFAULT_DPI) +
                                " dpi (--dpi N sets it)");
        }
    }

private:
    void readTiffInput(ByteInput& input) {
        InputPictures in;
        in.input.openBytes(input.name(), input.readAll());
        examinePictures(tool_, in);
        const size_t count = in.pictures.size();
        // A pick of 0 means every page, and it passes this test whatever the count is.
        if (pick_ > count) throw Failure(input.name() + ": holds " + counted(count, "page") + ", not " + std::to_string(pick_));
        // Tested before any page is loaded, so nothing is written when several pages would have to
        // share one name.
        if (!tiff_ && !pick_ && count > 1 && !numberField(outName_, field_))
            throw Failure(input.name() + ": holds " + std::to_string(count) +
                          " pages; give --image N for one, or an OUT with %d for one file each (page-%d.jbg)");
        // One bitmap serves all the pages in turn; save is done with it before the next page is
        // loaded.
        HostBitmap bitmap;
        for (Picture& picture : in.pictures) {
            if (pick_ && picture.number != pick_) continue;
            loadPicture(tool_, in, picture, bitmap);
            save(bitmap, picture.name, input.identity());
        }
    }

    void save(HostBitmap& bitmap, const std::string& name, const FileIdentity& identity) {
        // A TIFF page has to be one bit, so the reduction is made here without asking for
        // keepDepth. Refusing before place means that no image number is used up and no strip
        // begun. saveOne settles the depth again, on a bitmap that is one bit already.
        if (writer_) {
            if (settings_.threshold >= 0)
                applyThreshold(bitmap, uint32_t(settings_.threshold));
            else
                reduceBlackAndWhite(bitmap);
            if (bitmap.bitsPerPixel != 1)
                throw Failure(name + ": " + counted(bitmap.bitsPerPixel, "bit") +
                              " per pixel; a JBIG page of a TIFF file is black and white (--mono or --threshold N make it so)");
        }
        // The lambda holds the bitmap and the name by reference, which is sound because place
        // calls it before returning.
        place(name, identity, bitmap.resolution, [&](OutputTarget& out, bool commit) {
            return saveOne(tool_, bitmap, settings_, name, out, start_, commit);
        });
    }

    // The image encoded by `encode` into a file of its own or a page of the TIFF file.
    void place(const std::string& name, const FileIdentity& identity, const Resolution& own,
               const std::function<JbigCodec::Saved(OutputTarget& out, bool commit)>& encode) {
        // Counts over all inputs and is not restarted for each: two INs of two images each give
        // page-1 to page-4.
        ++index_;
        if (!writer_) {
            OutputTarget out;
            // With --image the name is used as it stands, as runEncode does not allow a number
            // field beside it.
            out.prepare(pick_ ? outName_ : numbered(outName_, index_));
            refuseSameFile(identity, out.identity(), name, out.name());
            refuseTerminal(out.isStandardOutput(), "a JBIG file");
            encode(out, true);
            return;
        }
        // --dpi overrides even a resolution that the input states.
        Resolution resolution = settings_.dpiGiven ? settings_.dpi : own;
        if (!resolution.known()) {
            resolution = dotsPerInch(DEFAULT_DPI);
            undated_ += (undated_.empty() ? "" : ", ") + name;
        }
        TiffPageOut page;
        // The encoder writes to out_ directly and not through the writer. So the offset is taken
        // before encoding, and the writer is then told how many bytes went by; swapping these
        // steps would point the page at the wrong place.
        page.stripOffset = writer_->position();
        const JbigCodec::Saved saved = encode(out_, false);
        writer_->advance(saved.bytes);
        // The size the codec wrote and not the input's: with --size the page is smaller than the
        // image read.
        page.width = saved.size.width;
        page.height = saved.size.height;
        page.compression = settings_.fax ? TIFF_JBIG_FAX : TIFF_JBIG;
        page.resolution = resolution;
        page.stripBytes = saved.bytes;
        writer_->addPage(page);
    }

    Tool& tool_;
    const Settings& settings_;
    const ReadOptions& read_;
    bool tiff_;
    std::string outName_;
    uint32_t pick_;
    // Only receives what numberField finds; the name itself is filled in by numbered.
    NumberField field_;
    // Used for TIFF output alone; a JBIG file gets a target of its own in place.
    OutputTarget out_;
    // Null for JBIG output. It works on out_ and is declared after it, so it is destroyed first.
    std::unique_ptr<TiffWriter> writer_;
    uint32_t index_ = 0;
    double start_ = 0;
    std::string undated_;  // the inputs whose pages got the default resolution
};

}  // namespace

// Checks the whole command line before an input is opened, then takes one of two ways. TIFF
// output, several inputs or a TIFF input go to ManyImages; a single input of another format is
// handled by the loop below, which streams or reads each image and saves it under OUT's name.
int runEncode(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    // False means there is nothing left to do, and that counts as success.
    if (!startCommand(tool, args, HELP, {"layers", "size", "image", "threshold", "rows-per-stripe", "dpi", "format", "threads"},
                      {"lossy", "keep-depth", "mono", "fax", "toolkit-form"}, a))
        return EXIT_OK;
    if (a.positional.size() < 2) throw UsageError("encode wants IN and OUT");
    Settings settings;
    if (a.has("layers")) {
        settings.layers = parseNumber("layers", a.options.at("layers"), 1, MAX_LAYERS);
        settings.layersGiven = true;
    }
    if (a.has("size")) {
        settings.wanted = parseSize("size", a.options.at("size"));
        settings.sizeGiven = true;
        if (settings.layers == 0) settings.layers = 1;  // the module reads the size only together with a layer count
    }
    // 0 means no image was picked, which is why --image counts from 1.
    uint32_t pick = 0;
    if (a.has("image")) pick = parseNumber("image", a.options.at("image"), 1, 1000000);
    const std::string& outPattern = a.positional.back();
    for (size_t i = 0; i + 1 < a.positional.size(); ++i)
        if (a.positional[i].empty()) throw UsageError("IN is empty");
    if (outPattern.empty()) throw UsageError("OUT is empty");
    NumberField field;
    const bool split = numberField(outPattern, field);
    if (split && pick) throw UsageError("give --image N or an OUT with %d, not both");
    if (split && outPattern == "-") throw UsageError("OUT with %d names files");
    settings.keepDepth = a.has("keep-depth");
    if (a.has("mono") && a.has("threshold")) throw UsageError("give --mono or --threshold N, not both");
    if (a.has("threshold")) settings.threshold = int32_t(parseNumber("threshold", a.options.at("threshold"), 0, 255));
    if (a.has("mono")) settings.threshold = int32_t(MONO_THRESHOLD);
    if (settings.keepDepth && settings.threshold >= 0)
        throw UsageError("--keep-depth keeps the depth that --" + std::string(a.has("mono") ? "mono" : "threshold") +
                         " makes one bit; give one of them");
    settings.fax = a.has("fax");
    if (settings.fax && a.has("layers")) throw UsageError("--fax writes a single layer: not with --layers");
    if (settings.fax && a.has("size")) throw UsageError("--fax writes the full size: not with --size");
    if (a.has("threads")) settings.threads = parseNumber("threads", a.options.at("threads"), 0, 1024);
    if (a.has("rows-per-stripe"))
        settings.rowsPerStripe = parseNumber("rows-per-stripe", a.options.at("rows-per-stripe"), 1, UINT32_MAX);
    // Has to come before the test of usesModule below, which would otherwise miss that this option
    // asks for the module.
    if (a.has("toolkit-form")) {
        if (settings.fax) throw UsageError("--fax writes the standard stream: not with --toolkit-form");
        tool.wantModule();
    }
    if (tool.usesModule() && (settings.fax || settings.rowsPerStripe != 0))
        throw UsageError(std::string(settings.fax ? "--fax" : "--rows-per-stripe") +
                         " is the library's: not with --module or --toolkit-form");
    ReadOptions read;
    read.lossy = a.has("lossy");
    // A threshold of 0 counts too, hence >= 0.
    read.toOneBit = settings.threshold >= 0;
    if (a.has("dpi")) {
        settings.dpi = dotsPerInch(parseNumber("dpi", a.options.at("dpi"), 1, 1000000));
        settings.dpiGiven = true;
    }
    // Standard output has no name to judge by, so only --format can make it a TIFF file.
    const bool tiff = writesTiff(a, outPattern == "-" ? "" : outPattern);
    const std::vector<std::string> inputs(a.positional.begin(), a.positional.end() - 1);
    if (tiff && tool.usesModule())
        throw UsageError("a TIFF file is written over the library: not with --module or --toolkit-form");
    if (tiff && split) throw UsageError("a TIFF file holds every page: OUT with %d is for JBIG files");
    if (inputs.size() > 1 && !tiff && !split)
        throw UsageError("several INs make a TIFF file (OUT.tif) or, with %d in OUT, a JBIG file each");
    if (inputs.size() > 1 && pick) throw UsageError("--image N picks from one IN");
    if (settings.dpiGiven && !tiff) throw UsageError("--dpi is for a TIFF file: a JBIG stream carries no resolution");
    if (tiff && pick) throw UsageError("--image N picks one image: not for a TIFF file of pages");

    std::vector<ByteInput> opened(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        opened[i].open(inputs[i]);
        // With a number field the real names are not known yet; each is compared when its image is
        // about to be written.
        if (!split) refuseSameFile(opened[i].identity(), identityOfPath(outPattern), opened[i].name(), outPattern);
    }
    // Only now: an input given as its own output hears that first.
    writesTiff(a, outPattern == "-" ? "" : outPattern, true);
    tool.codec();  // a module that cannot be loaded is said before any reading
    uint8_t head[8];
    const size_t headBytes = opened[0].peekBytes(head, sizeof head);
    // Looking at the first input is enough, as more than one goes this way in any case.
    if (tiff || inputs.size() > 1 || looksLikeTiff(head, headBytes)) {
        ManyImages(tool, settings, read, tiff, outPattern, pick).run(opened);
        return EXIT_OK;
    }

    ByteInput& input = opened[0];
    const double start = secondsNow();
    HostBitmap bitmap;
    uint32_t index = 0;
    if (pick > 1) {
        // Skips the pick - 1 images before the wanted one. With --image 3 on a file of one image,
        // the first skip works and the second fails with index at 2, so the message says that it
        // holds 1.
        for (index = 1; index < pick; ++index)
            if (!skipImage(input))
                throw Failure(input.name() + ": holds " + counted(index - 1, "image") + ", not " +
                              std::to_string(pick));
    }
    for (;;) {
        // OUT is checked, and its file beside it made, before the image is read: a
        // folder that cannot be written is said at once, not after a long read.
        OutputTarget out;
        // index counts the images already passed, so the next one has number index + 1. With %d
        // the last round prepares a target for an image that does not come; it goes out of scope
        // uncommitted.
        out.prepare(numbered(outPattern, index + 1));
        refuseSameFile(input.identity(), out.identity(), input.name(), out.name());
        refuseTerminal(out.isStandardOutput(), "a JBIG file");
        if (out.replacesFile()) out.open();
        if (streamable(tool, settings) && moreImages(input)) {
            if (std::unique_ptr<BitmapRows> rows = BitmapRows::open(input, read)) {
                ++index;
                // Not committed yet: whether another image follows shows only once the rows are
                // read, and if one does the run has to fail without replacing OUT.
                saveStreamed(tool, *rows, settings, input.name(), out, start, false);
                if (!split && !pick && moreImages(input)) {
                    // Starts from the images already read, so the message gives the total for the
                    // whole file.
                    uint32_t count = index;
                    while (skipImage(input)) ++count;
                    throw Failure(input.name() + ": holds " + std::to_string(count) +
                                  " images; give --image N for one, or an OUT with %d for one file each (page-%d.jbg)");
                }
                out.commit();
                if (!split) break;
                continue;
            }
        }
        if (!readImage(input, bitmap, read)) {
            // An index of 0 means that nothing was read or skipped, which is also the case for
            // --image 1 on an empty input. With a larger pick, all pick - 1 images before it were
            // there.
            if (index == 0) throw Failure(input.name() + ": empty; no image in it");
            if (pick)
                throw Failure(input.name() + ": holds " + counted(pick - 1, "image") + ", not " +
                              std::to_string(pick));
            break;
        }
        ++index;
        // The image is in memory here, so the input can be asked for more before anything is
        // encoded.
        if (!split && !pick && moreImages(input)) {
            // Count them, to say how many there are.
            uint32_t count = index;
            while (skipImage(input)) ++count;
            throw Failure(input.name() + ": holds " + std::to_string(count) +
                          " images; give --image N for one, or an OUT with %d for one file each (page-%d.jbg)");
        }
        saveOne(tool, bitmap, settings, input.name(), out, start);
        if (!split) break;
    }
    // With --image the rest of the input may well be further images, so it is not looked at.
    if (!pick) {
        std::vector<uint8_t> first;
        // Runs only after the loop has found no further image. first receives bytes to show and
        // the result is the full count, which can be larger; hexBytes marks the difference with
        // dots.
        const uint64_t trailing = skipTrailingBytes(input, first);
        if (trailing != 0)
            note(tool, input.name() + ": " + counted(trailing, "byte") + " after " +
                           (index == 1 ? "the image" : "image " + std::to_string(index)) +
                           (trailing == 1 ? " starts" : " start") + " no image (" +
                           hexBytes(first, trailing) + "), ignored");
    }
    return EXIT_OK;
}
