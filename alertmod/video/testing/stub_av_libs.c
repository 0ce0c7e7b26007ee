/* A stand-in for all five codec libraries at once, for loader tests: every
 * symbol the loader looks up, doing nothing, plus the registration functions
 * of old releases, which count their calls. Built a second time without the
 * last required symbol of each library's list, so that it stands for any one
 * of the five lacking a symbol. */
#include <libavcodec/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>

#include "alertmod/video/av_symbols.h"

#define STUB(name) \
  void name(void) {}

#ifdef STUB_LACKS_LAST_SYMBOLS
/* Their stubs are then made under other names. */
#define av_parser_close av_parser_close_left_out
#define avformat_seek_file avformat_seek_file_left_out
#define av_log_default_callback av_log_default_callback_left_out
#define avfilter_inout_free avfilter_inout_free_left_out
#define swr_get_delay swr_get_delay_left_out
#endif

static int g_registerCalls[2];

void av_register_all(void) {
  ++g_registerCalls[0];
}
void avfilter_register_all(void) {
  ++g_registerCalls[1];
}
int stub_register_calls(int which) {
  return g_registerCalls[which];
}

/* Each library reports the version the module was built against. */
#define VERSION(name, version) \
  unsigned name(void) {        \
    return version;            \
  }

VERSION(avcodec_version, LIBAVCODEC_VERSION_INT)
VERSION(avformat_version, LIBAVFORMAT_VERSION_INT)
VERSION(avutil_version, LIBAVUTIL_VERSION_INT)
VERSION(avfilter_version, LIBAVFILTER_VERSION_INT)
VERSION(swresample_version, LIBSWRESAMPLE_VERSION_INT)

/* The version functions and the optional ones are written out above. */
#define NOT_STUBBED(name)
#define LISTED_STUBS(LIST) LIST(NOT_STUBBED, STUB, NOT_STUBBED)

LISTED_STUBS(ALERTMOD_AVCODEC_SYMBOLS)
LISTED_STUBS(ALERTMOD_AVFORMAT_SYMBOLS)
LISTED_STUBS(ALERTMOD_AVUTIL_SYMBOLS)
LISTED_STUBS(ALERTMOD_AVFILTER_SYMBOLS)
LISTED_STUBS(ALERTMOD_SWRESAMPLE_SYMBOLS)
