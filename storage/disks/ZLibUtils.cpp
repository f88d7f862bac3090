#include "storage/disks/ZLibUtils.h"

#include <climits>

namespace {
std::string ZlibError(const char* what, int code, const z_stream& s) {
  std::string text = std::string(what) + " fail : " + std::to_string(code);
  if (s.msg) text += std::string(" (") + s.msg + ")";
  return text;
}
}  // namespace

TZlibStreams::~TZlibStreams() {
  if (FDeflateReady) deflateEnd(&FDeflate);
  if (FInflateReady) inflateEnd(&FInflate);
}

bool TZlibStreams::Compress(int WindowBits, int Level, const void* InData, std::size_t InSize,
                            void* OutData, std::size_t OutBufSize, std::size_t& OutSize,
                            std::string& ErrorDesc) {
  ErrorDesc.clear();
  OutSize = 0;
  if (InSize > UINT_MAX || OutBufSize > UINT_MAX) {
    ErrorDesc = "Compression buffer too large";
    return false;
  }
  if (FDeflateReady && (FDeflateWindowBits != WindowBits || FDeflateLevel != Level)) {
    deflateEnd(&FDeflate);
    FDeflateReady = false;
  }
  int rc;
  if (!FDeflateReady) {
    FDeflate = z_stream{};
    rc = deflateInit2(&FDeflate, Level, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      ErrorDesc = ZlibError("deflateInit2", rc, FDeflate);
      return false;
    }
    FDeflateReady = true;
    FDeflateWindowBits = WindowBits;
    FDeflateLevel = Level;
  } else {
    deflateReset(&FDeflate);
  }
  FDeflate.next_in = static_cast<Bytef*>(const_cast<void*>(InData));
  FDeflate.avail_in = static_cast<uInt>(InSize);
  FDeflate.next_out = static_cast<Bytef*>(OutData);
  FDeflate.avail_out = static_cast<uInt>(OutBufSize);
  rc = deflate(&FDeflate, Z_FINISH);
  if (rc == Z_STREAM_END) {
    OutSize = FDeflate.total_out;
    return true;
  }
  if (rc != Z_OK && rc != Z_BUF_ERROR) ErrorDesc = ZlibError("deflate", rc, FDeflate);
  return false;
}

bool TZlibStreams::Decompress(int WindowBits, const void* InData, std::size_t InSize,
                              void* OutData, std::size_t OutBufSize, std::size_t& OutSize,
                              bool& StreamEnded, std::string& ErrorDesc) {
  ErrorDesc.clear();
  OutSize = 0;
  StreamEnded = false;
  if (InSize > UINT_MAX || OutBufSize > UINT_MAX) {
    ErrorDesc = "Decompression buffer too large";
    return false;
  }
  if (FInflateReady && FInflateWindowBits != WindowBits) {
    inflateEnd(&FInflate);
    FInflateReady = false;
  }
  int rc;
  if (!FInflateReady) {
    FInflate = z_stream{};
    rc = inflateInit2(&FInflate, WindowBits);
    if (rc != Z_OK) {
      ErrorDesc = ZlibError("inflateInit2", rc, FInflate);
      return false;
    }
    FInflateReady = true;
    FInflateWindowBits = WindowBits;
  } else {
    inflateReset(&FInflate);
  }
  FInflate.next_in = static_cast<Bytef*>(const_cast<void*>(InData));
  FInflate.avail_in = static_cast<uInt>(InSize);
  FInflate.next_out = static_cast<Bytef*>(OutData);
  FInflate.avail_out = static_cast<uInt>(OutBufSize);
  rc = inflate(&FInflate, Z_FINISH);
  OutSize = FInflate.total_out;
  if (rc == Z_STREAM_END) {
    StreamEnded = true;
    return true;
  }
  // Output full before the end: the caller decides whether that is enough.
  if ((rc == Z_BUF_ERROR || rc == Z_OK) && FInflate.avail_out == 0) return true;
  ErrorDesc = rc == Z_BUF_ERROR ? std::string("Compressed data is truncated")
                                : ZlibError("inflate", rc, FInflate);
  return false;
}
