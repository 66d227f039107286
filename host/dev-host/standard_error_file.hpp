#pragma once

#include <string>

// While it lives, everything written to the process's standard error goes to the end
// of a file instead of the terminal: Qt's messages, the browser engine's own lines and
// those of the helper processes it starts, which inherit the stream. The terminal's
// stream comes back when it is destroyed.
class StandardErrorToFile {
public:
	explicit StandardErrorToFile(const std::string &file);
	~StandardErrorToFile();
	StandardErrorToFile(const StandardErrorToFile &) = delete;
	StandardErrorToFile &operator=(const StandardErrorToFile &) = delete;

	bool active() const { return saved_stream >= 0; }

private:
	int saved_stream = -1;
};

// The folder Qt and the engine keep sockets and locks in, when the session has none
// (XDG_RUNTIME_DIR unset): `folder` is created for this user alone and used instead.
void use_runtime_folder_if_missing(const std::string &folder);
