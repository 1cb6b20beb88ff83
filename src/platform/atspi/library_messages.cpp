#include "platform/atspi/library_messages.hpp"

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <glib.h>
#include <unistd.h>

#include "platform/atspi/write_at_once.hpp"

namespace axb::atspi {
namespace {

// At most this many distinct messages are remembered, and so said; a message
// is cut at this many bytes.
constexpr std::size_t distinctLimit = 256;
constexpr std::size_t messageLimit = 1024;

// The messages said so far. The libraries log from any thread.
class Said {
public:
    void say(std::string_view domain, std::string_view level, std::string_view message) {
        std::string line = "axbridge: ";
        if (!domain.empty()) line.append(domain).append(" ");
        line.append(level).append(": ").append(message.substr(0, messageLimit));
        while (!line.empty() && line.back() == '\n') line.pop_back();
        line += '\n';
        const std::lock_guard<std::mutex> lock(mutex_);
        if (said_.size() >= distinctLimit || !said_.insert(line).second) return;
        writeAtOnce(STDERR_FILENO, line);
    }

private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> said_;
};

// Never destroyed: a library may still log while the process exits.
Said& said() {
    static Said* const instance = new Said;
    return *instance;
}

std::string_view levelName(GLogLevelFlags level) {
    if (level & G_LOG_LEVEL_ERROR) return "error";
    if (level & G_LOG_LEVEL_CRITICAL) return "critical";
    if (level & G_LOG_LEVEL_WARNING) return "warning";
    if (level & G_LOG_LEVEL_MESSAGE) return "message";
    if (level & G_LOG_LEVEL_INFO) return "info";
    return "debug";
}

// What GLib's own handler leaves out unless asked to.
bool quiet(GLogLevelFlags level) { return (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0; }

void logged(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (quiet(level)) return;
    said().say(domain ? domain : "", levelName(level), message ? message : "");
}

GLogWriterOutput written(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (quiet(level)) return G_LOG_WRITER_HANDLED;
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (fields[i].length != -1) continue;  // not text
        const auto* value = static_cast<const char*>(fields[i].value);
        if (key == "GLIB_DOMAIN") domain = value;
        if (key == "MESSAGE") message = value;
    }
    said().say(domain, levelName(level), message);
    return G_LOG_WRITER_HANDLED;
}

void printed(const gchar* text) { said().say("", "printed", text ? text : ""); }

}  // namespace

void routeLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func(written, nullptr, nullptr);
        g_log_set_default_handler(logged, nullptr);
        g_set_printerr_handler(printed);
        g_set_print_handler(printed);
    });
}

}  // namespace axb::atspi
