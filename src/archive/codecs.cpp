/*
 * Decodes the data of one zip entry: make_decoder picks a decoder by method number, and the caller
 * pulls runs of bytes through next() until an empty one. The library codecs share the loop in
 * StreamDecoder::next, which reads the source into one buffer, hands it to the subclass's step and
 * gathers output in a second buffer. Stored data and Deflate64 do without that loop. A codec that
 * cannot be set up reports it from its first step, because constructors return no error. Returned
 * spans point into the decoder's own buffers, so the next call overwrites them.
 */
#include "archive/codecs.hpp"

#include "archive/inflate64.hpp"

#include <algorithm>
#include <bzlib.h>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace dizor::archive {
namespace {

// 256 KiB, so the lengths given to zlib and bzip2 fit their 32-bit counters.
constexpr size_t kBufferSize = size_t{1} << 18;

class StoredDecoder final : public Decoder {
  public:
    explicit StoredDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), out_(kBufferSize) {}

    // One read of the source makes one run, so runs may be short; a read of 0 bytes gives the
    // empty run that marks the end.
    Result<std::span<const uint8_t>> next() override {
        auto got = source_->read(out_.data(), out_.size());
        if (!got) return got.take_error();
        return std::span<const uint8_t>(out_.data(), *got);
    }

  private:
    std::unique_ptr<ByteSource> source_;
    Buffer out_;
};

// zlib's inflate does not take Deflate64, so this method goes through the Inflater, which does its
// own buffering.
class Deflate64Decoder final : public Decoder {
  public:
    explicit Deflate64Decoder(std::unique_ptr<ByteSource> source)
        : inflater_(std::move(source), Inflater::Format::Deflate64) {}
    Result<std::span<const uint8_t>> next() override { return inflater_.next(); }

  private:
    Inflater inflater_;
};

// The buffering shared by the library codecs: input is pulled from the source, handed to
// `step`, and output gathered into one buffer per call of next().
class StreamDecoder : public Decoder {
  public:
    explicit StreamDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), in_(kBufferSize), out_(kBufferSize) {}

    // Fills the output buffer as far as it can: a run is shorter than the buffer only when the
    // stream has ended, and the call after that returns an empty one. An error drops what the same
    // call had already produced.
    Result<std::span<const uint8_t>> next() final {
        size_t produced = 0;
        while (produced < out_.size() && !ended_) {
            // New input is read only when the old is used up, so bytes that step left over because
            // the output was full are offered again. After a read of 0 the source is not asked
            // again, but step still runs without input so that the codec can hand out what it
            // holds back.
            if (in_pos_ == in_end_ && !input_done_) {
                auto got = source_->read(in_.data(), in_.size());
                if (!got) return got.take_error();
                in_pos_ = 0;
                in_end_ = *got;
                input_done_ = *got == 0;
            }
            size_t avail = in_end_ - in_pos_;
            auto s = step(in_.data() + in_pos_, avail, out_.data() + produced,
                          out_.size() - produced, input_done_);
            if (!s) return s.take_error();
            in_pos_ += s->consumed;
            produced += s->produced;
            ended_ = s->ended;
            // With every input byte handed over and nothing moving, the data was cut short.
            if (!ended_ && input_done_ && s->consumed == 0 && s->produced == 0)
                return fail(kUnexpectedEof);
        }
        return std::span<const uint8_t>(out_.data(), produced);
    }

  protected:
    struct Step {
        size_t consumed = 0;
        size_t produced = 0;
        bool ended = false;
    };
    // Decodes from in into out; `input_done` says no input follows what is given.
    virtual Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len,
                              bool input_done) = 0;

  private:
    std::unique_ptr<ByteSource> source_;
    Buffer in_;
    Buffer out_;
    size_t in_pos_ = 0;
    size_t in_end_ = 0;
    bool input_done_ = false;
    bool ended_ = false;
};

class ZlibDecoder final : public StreamDecoder {
  public:
    explicit ZlibDecoder(std::unique_ptr<ByteSource> source) : StreamDecoder(std::move(source)) {
        // Negative window bits mean raw deflate: zip entries carry no zlib header or checksum.
        ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    }
    ~ZlibDecoder() override {
        if (ok_) inflateEnd(&z_);
    }

  private:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len,
                      bool) override {
        if (!ok_) return fail("insufficient memory");
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(in_len);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(out_len);
        int ret = inflate(&z_, Z_NO_FLUSH);
        Step s{in_len - z_.avail_in, out_len - z_.avail_out, ret == Z_STREAM_END};
        // Z_BUF_ERROR only says that nothing could move; next() turns that into an end-of-file
        // error once the input is done.
        if (ret == Z_OK || ret == Z_STREAM_END || ret == Z_BUF_ERROR) return s;
        if (ret == Z_NEED_DICT) return fail("need dictionary");
        if (ret == Z_MEM_ERROR) return fail("insufficient memory");
        return fail(z_.msg ? z_.msg : "invalid deflate data");
    }

    z_stream z_{};
    bool ok_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
  public:
    explicit Bzip2Decoder(std::unique_ptr<ByteSource> source) : StreamDecoder(std::move(source)) {
        ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
    }
    ~Bzip2Decoder() override {
        if (ok_) BZ2_bzDecompressEnd(&bz_);
    }

  private:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len,
                      bool) override {
        if (!ok_) return fail("bzip2: out of memory");
        bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        bz_.avail_in = static_cast<unsigned>(in_len);
        bz_.next_out = reinterpret_cast<char*>(out);
        bz_.avail_out = static_cast<unsigned>(out_len);
        // A stream cut short comes back as BZ_OK with nothing moved, which next() detects.
        int ret = BZ2_bzDecompress(&bz_);
        Step s{in_len - bz_.avail_in, out_len - bz_.avail_out, ret == BZ_STREAM_END};
        switch (ret) {
        case BZ_OK:
        case BZ_STREAM_END:
            return s;
        case BZ_DATA_ERROR_MAGIC:
            return fail("bzip2: not a bzip2 stream");
        case BZ_MEM_ERROR:
            return fail("bzip2: out of memory");
        default:
            return fail("bzip2: corrupt data");
        }
    }

    bz_stream bz_{};
    bool ok_ = false;
};

std::string lzma_error_text(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR:
        return "lzma: out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "lzma: memory usage limit reached";
    case LZMA_FORMAT_ERROR:
        return "lzma: file format not recognized";
    case LZMA_OPTIONS_ERROR:
        return "lzma: unsupported options";
    case LZMA_DATA_ERROR:
        return "lzma: compressed data is corrupt";
    default:
        return "lzma: internal error";
    }
}

// An XZ stream names its own dictionary, which liblzma allocates before any data is checked.
// No match reaches further back than the entry itself, but encoders keep their preset's
// dictionary for small inputs, so up to xz -9's 64 MiB is always allowed.
uint64_t xz_memory_limit(uint64_t entry_size) {
    constexpr uint64_t kLargestPresetDict = uint64_t{64} << 20;
    constexpr uint64_t kDecoderTables = uint64_t{1} << 20;
    // The inner cap keeps the sum from wrapping. An entry of 10 bytes gets 64 + 1 = 65 MiB, one of
    // 200 MiB gets 201 MiB, and UINT64_MAX stays UINT64_MAX.
    return std::min(std::max(entry_size, kLargestPresetDict), UINT64_MAX - kDecoderTables) +
           kDecoderTables;
}

// XZ streams (method 95) and the zip form of LZMA (method 14): a 4-byte header (version,
// then the size of the properties), 5 property bytes, then raw LZMA1 data.
class LzmaDecoder final : public StreamDecoder {
  public:
    LzmaDecoder(std::unique_ptr<ByteSource> source, bool xz, uint64_t uncompressed_size)
        : StreamDecoder(std::move(source)), xz_(xz), size_(uncompressed_size) {}
    ~LzmaDecoder() override { lzma_end(&s_); }

  private:
    static constexpr size_t kHeader = 9;

    // Sets up liblzma from within step, since the zip form of LZMA needs its whole header first.
    Result<void> start() {
        lzma_ret ret;
        if (xz_) {
            ret = lzma_stream_decoder(&s_, xz_memory_limit(size_), 0);
        } else {
            // Little-endian: bytes 05 00 give 5. The version in bytes 0 and 1 is not looked at.
            uint16_t props_size = static_cast<uint16_t>(header_[2] | header_[3] << 8);
            if (props_size != 5) return fail("lzma: unsupported properties size");
            lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
            // Allocates the options with malloc, as no allocator is given; they are freed below
            // once the decoder has been set up from them.
            ret = lzma_properties_decode(&filters[0], nullptr, header_ + 4, 5);
            if (ret != LZMA_OK) return fail(lzma_error_text(ret));
            auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
            // The size is known from the directory; the end marker may or may not follow it.
            filters[0].id = LZMA_FILTER_LZMA1EXT;
            opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
            opt->ext_size_low = static_cast<uint32_t>(size_);
            opt->ext_size_high = static_cast<uint32_t>(size_ >> 32);
            // No match reaches further back than the data's own length.
            uint64_t need = std::max<uint64_t>(size_, LZMA_DICT_SIZE_MIN);
            // A 1000-byte entry that asks for 64 MiB gets LZMA_DICT_SIZE_MIN, 4096 bytes. The cast
            // loses nothing, because the new value is below a 32-bit one.
            if (opt->dict_size > need) opt->dict_size = static_cast<uint32_t>(need);
            ret = lzma_raw_decoder(&s_, filters);
            free(opt);
        }
        if (ret != LZMA_OK) return fail(lzma_error_text(ret));
        started_ = true;
        return {};
    }

    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len,
                      bool input_done) override {
        Step s;
        if (!started_) {
            if (!xz_) {
                // The header can arrive split over several calls, so header_len_ remembers how
                // much is in. If the data ends inside it, a call consumes nothing and next()
                // reports the early end.
                size_t n = std::min(in_len, kHeader - header_len_);
                std::memcpy(header_ + header_len_, in, n);
                header_len_ += n;
                s.consumed = n;
                in += n;
                in_len -= n;
                if (header_len_ < kHeader) return s;
            }
            if (auto r = start(); !r) return r.take_error();
        }
        s_.next_in = in;
        s_.avail_in = in_len;
        s_.next_out = out;
        s_.avail_out = out_len;
        // LZMA_FINISH may be given only once the source has run dry, since liblzma accepts no new
        // input after it.
        lzma_ret ret = lzma_code(&s_, input_done ? LZMA_FINISH : LZMA_RUN);
        s.consumed += in_len - s_.avail_in;
        s.produced = out_len - s_.avail_out;
        s.ended = ret == LZMA_STREAM_END;
        if (ret == LZMA_OK || ret == LZMA_STREAM_END || ret == LZMA_BUF_ERROR) return s;
        return fail(lzma_error_text(ret));
    }

    // The initialiser makes lzma_end in the destructor valid even if start() did not run.
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool xz_;
    uint64_t size_;
    bool started_ = false;
    uint8_t header_[kHeader] = {};
    size_t header_len_ = 0;
};

// A frame names its own window, which is allocated before any data is checked. No window
// needs to exceed the entry itself, and every level short of --long fits zstd's default
// limit (2^27), so that is always allowed; 2^31 is the format's largest.
int zstd_window_log_max(uint64_t entry_size) {
    // An entry of 200 MiB gives 28 (256 MiB); one of up to 128 MiB keeps 27, and anything above 1
    // GiB gives 31.
    int log = 27;
    while (log < 31 && (uint64_t{1} << log) < entry_size)
        ++log;
    return log;
}

class ZstdDecoder final : public StreamDecoder {
  public:
    ZstdDecoder(std::unique_ptr<ByteSource> source, uint64_t uncompressed_size)
        : StreamDecoder(std::move(source)), ds_(ZSTD_createDStream()) {
        if (ds_)
            ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax,
                                   zstd_window_log_max(uncompressed_size));
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }

  private:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len,
                      bool input_done) override {
        if (!ds_) return fail("zstd: out of memory");
        // A finished frame ends the data unless more frames follow it.
        if (in_len == 0 && input_done && at_frame_end_) return Step{0, 0, true};
        ZSTD_inBuffer ib{in, in_len, 0};
        ZSTD_outBuffer ob{out, out_len, 0};
        size_t ret = ZSTD_decompressStream(ds_, &ob, &ib);
        if (ZSTD_isError(ret)) return fail(std::string("zstd: ") + ZSTD_getErrorName(ret));
        // A return of 0 means that a frame is complete and flushed. A call that moved nothing
        // keeps the flag, as its return value says nothing about the frame before it.
        if (ib.pos > 0 || ob.pos > 0) at_frame_end_ = ret == 0;
        // A complete frame does not end the data while input may follow: the next frame is decoded
        // as part of the same output.
        return Step{ib.pos, ob.pos, at_frame_end_ && input_done && ib.pos == in_len};
    }

    ZSTD_DStream* ds_;
    bool at_frame_end_ = false;
};

} // namespace

// Keep this list equal to the cases of make_decoder, which gives nullptr for other methods.
bool is_supported_method(uint16_t method) {
    switch (method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstd:
    case kXz:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<Decoder> make_decoder(uint16_t method, std::unique_ptr<ByteSource> source,
                                      uint64_t uncompressed_size) {
    switch (method) {
    case kStored:
        return std::make_unique<StoredDecoder>(std::move(source));
    case kDeflate:
        return std::make_unique<ZlibDecoder>(std::move(source));
    case kDeflate64:
        return std::make_unique<Deflate64Decoder>(std::move(source));
    case kBzip2:
        return std::make_unique<Bzip2Decoder>(std::move(source));
    case kLzma:
        // The flag tells the two containers apart: false reads the 9-byte zip header, true an XZ
        // stream.
        return std::make_unique<LzmaDecoder>(std::move(source), false, uncompressed_size);
    case kXz:
        return std::make_unique<LzmaDecoder>(std::move(source), true, uncompressed_size);
    case kZstd:
        return std::make_unique<ZstdDecoder>(std::move(source), uncompressed_size);
    default:
        return nullptr;
    }
}

} // namespace dizor::archive
