/*
 * Makes test media and checks written files by running the ffmpeg and ffprobe programs. MakeFrames
 * encodes a test pattern with the arguments EncoderArguments picks into a raw elementary stream,
 * then cuts that file's bytes into frames using the packet sizes and key flags ffprobe reports.
 * HostClip copies each frame behind a host header into buffers it owns, offers them to one capture
 * stream at the given arrival ticks, and finishes it. Probe, FramePresentationTimes and
 * DecodeErrors parse or return the tools' text output for a written file.
 */
#include "alertmod/video/testing/clip_media.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace cliptest {
namespace {

using testsupport::RunCommand;

// Any codec code other than H.265, MPEG-4 and JPEG falls to the H.264 branch. MPEG-4 always gets
// no B-frames, and MJPEG ignores both gop and bframes.
std::string EncoderArguments(const MediaRecipe& recipe) {
  const std::string gop = std::to_string(recipe.gop);
  const std::string bframes = std::to_string(recipe.bframes);
  switch (recipe.codec) {
    case hx::kCodecH265:
      return "-c:v libx265 -preset ultrafast -x265-params aud=1:keyint=" + gop +
             ":min-keyint=" + gop + ":bframes=" + bframes + ":log-level=error -f hevc";
    case hx::kCodecMpeg4:
      return "-c:v mpeg4 -g " + gop + " -bf 0 -q:v 5 -f m4v";
    case hx::kCodecJpeg:
      return "-c:v mjpeg -f mjpeg";
    default:
      return "-c:v libx264 -preset ultrafast -g " + gop + " -bf " + bframes +
             " -x264-params aud=1 -f h264";
  }
}

}  // namespace

std::vector<MediaFrame> MakeFrames(const MediaRecipe& recipe, const std::string& directory) {
  const std::string output = directory + "/source.es";
  std::ostringstream command;
  command << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << recipe.width << "x" << recipe.height
          << ":rate=25 -frames:v " << recipe.frames << " -pix_fmt yuv420p "
          << EncoderArguments(recipe) << " " << output;
  if (RunCommand({"sh", "-c", command.str()}).status != 0) return {};
  // The frames as ffmpeg's parser cuts the stream: one access unit (H.264,
  // H.265) or picture with the headers before it (MPEG-4 visual) each.
  const std::vector<uint8_t> stream = ReadBytes(output);
  std::istringstream packets(RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                         "packet=size,flags", "-of", "csv=p=0", output})
                                 .output);
  std::vector<MediaFrame> frames;
  size_t offset = 0;
  size_t size = 0;
  char comma = 0;
  std::string flags;
  // ffprobe prints one "size,flags" line per packet, such as "1234,K__", and `comma` swallows the
  // separator. Reading stops at the first unparsable line or at a packet that would run past the
  // end of the stream.
  while (packets >> size >> comma >> flags && offset + size <= stream.size()) {
    frames.push_back({{stream.begin() + offset, stream.begin() + offset + size}, flags[0] == 'K'});
    offset += size;
  }
  // The sizes must tile the stream exactly. For example, sizes summing to 900 bytes for a
  // 1000-byte file return no frames at all.
  if (offset != stream.size()) return {};
  return frames;
}

// The sum wraps as unsigned 32-bit: from 0xFFFFFFF0 at 40 ms apart, the second arrival is 0x18.
std::vector<uint32_t> Arrivals(size_t count, uint32_t firstMs, uint32_t intervalMs) {
  std::vector<uint32_t> arrivals;
  for (size_t i = 0; i < count; ++i)
    arrivals.push_back(firstMs + static_cast<uint32_t>(i) * intervalMs);
  return arrivals;
}

HostClip::HostClip(const MediaRecipe& recipe, const std::vector<MediaFrame>& frames,
                   const std::string& header, uint32_t startMs, uint32_t intervalMs)
    : HostClip(recipe, frames, header, Arrivals(frames.size(), startMs, intervalMs)) {}

HostClip::HostClip(const MediaRecipe& recipe, const std::vector<MediaFrame>& frames,
                   const std::string& header, const std::vector<uint32_t>& arrivalMs) {
  const hx::StreamFormat format{0, 0xFFFFFFFFu, recipe.width, recipe.height, recipe.codec};
  // The first arrival is the trigger, or 0 when there are no frames.
  const uint32_t trigger = arrivalMs.empty() ? 0 : arrivalMs.front();
  // Limits far beyond any test clip, so that every frame offered is kept.
  m_stream = std::make_unique<hx::CVideoEmailStream>(format, uint64_t{1} << 40, trigger,
                                                     0xFFFFFFFFu, nullptr);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Each host buffer is the header followed by the payload. The header's length is passed on as
    // the payload offset. arrivalMs must hold at least one tick per frame.
    std::vector<uint8_t> buffer(header.begin(), header.end());
    buffer.insert(buffer.end(), frames[i].payload.begin(), frames[i].payload.end());
    m_buffers.push_back(std::move(buffer));
    // The holder points into the inner vector's storage. Moving inner vectors when m_buffers grows
    // keeps that storage in place, so earlier holders stay valid.
    auto holder = hx::MakeFrameData(nullptr, m_buffers.back().data(),
                                    static_cast<uint32_t>(m_buffers.back().size()));
    m_holders.push_back(holder);
    m_stream->OfferFrame({arrivalMs[i], frames[i].key ? hx::kKeyFrameType : 0,
                          static_cast<uint32_t>(header.size()), holder});
  }
  m_stream->Finish();
}

std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream lines(
      RunCommand({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                  "-show_entries",
                  "stream=codec_name,width,height,nb_read_packets,codec_tag_string,r_frame_rate:"
                  "stream_tags=language:format_tags=creation_time",
                  "-of", "default=noprint_wrappers=1", path})
          .output);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Lines without '=' are skipped, and a repeated key keeps its last value. The value starts
    // after the first '=', so it may itself contain '='.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::vector<int64_t> FramePresentationTimes(const std::string& path) {
  std::istringstream lines(RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                       "-show_entries", "frame=pts", "-of", "csv=p=0", path})
                               .output);
  std::vector<int64_t> times;
  for (std::string line; std::getline(lines, line);) {
    // Messages and "N/A" are left out.
    if (line.find_first_of("-0123456789") == 0) times.push_back(std::stoll(line));
  }
  return times;
}

std::string DecodeErrors(const std::string& path) {
  const testsupport::CommandOutcome run =
      RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  // On a non-zero exit the status is appended, so a failure shows even when ffmpeg printed
  // nothing.
  if (run.status == 0) return run.output;
  return run.output + "\n(ffmpeg exit status " + std::to_string(run.status) + ")";
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty vector.
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

}  // namespace cliptest
