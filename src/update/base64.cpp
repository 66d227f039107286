#include "update/base64.hpp"
#include <QByteArray>
size_t base64_size(size_t n) { return (n + 2) / 3 * 4; }
void base64_encode(std::string_view bytes, std::string &out)
{
	const QByteArray e = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
	out.assign(e.constData(), static_cast<size_t>(e.size()));
}
bool base64_equals(std::string_view bytes, std::string_view encoded)
{
	std::string e;
	base64_encode(bytes, e);
	return e == encoded;
}
