#pragma once
// What the main frame may show.
#include <string_view>

namespace panelora::bridge {

// Whether `uri` is a page of the app itself: exactly `origin`, or below it.
bool is_app_url(std::string_view uri, std::string_view origin);

// What the main frame may load. The main frame stays on the app's origin, so the
// bridge and the tokens behind it are never handed to another page; links that
// would leave it go to the system's opener instead.
enum class MainFrameVerdict { kAllow, kRefuse, kRefuseAndOpen };
MainFrameVerdict main_frame_verdict(std::string_view uri, std::string_view origin,
                                    bool showing_local_error_page);

}  // namespace panelora::bridge
