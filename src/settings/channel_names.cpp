#include "settings/channel_names.hpp"
#include "core/chat_sites.hpp"

#include <QRegularExpression>
#include <QRegularExpressionMatch>

#include <string_view>

namespace {

constexpr std::string_view www_label = "www.";

// Links reach Twitch bare, through www. or through m., so the pattern names the site without its label.
std::string_view without_www(std::string_view host)
{
	return host.substr(0, www_label.size()) == www_label ? host.substr(www_label.size()) : host;
}

QString escaped_host(std::string_view host)
{
	return QRegularExpression::escape(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
}

// Compiled on first use and kept; the static initialization makes a first call from any thread safe.
QRegularExpression compiled(const QString &pattern)
{
	QRegularExpression expression(pattern);
	expression.optimize();
	return expression;
}

const QRegularExpression &twitch_link_pattern()
{
	static const QRegularExpression pattern =
		compiled(QStringLiteral("^(?:https?://)?(?:www\\.|m\\.)?") +
			 escaped_host(without_www(twitch_site.host)) + QStringLiteral("/(?:popout/)?([A-Za-z0-9_]+)"));
	return pattern;
}

const QRegularExpression &twitch_login_pattern()
{
	static const QRegularExpression pattern = compiled(QStringLiteral("^[a-z0-9_]{1,25}$"));
	return pattern;
}

const QRegularExpression &vk_link_pattern()
{
	static const QRegularExpression pattern = compiled(
		QStringLiteral("^(?:https?://)?") + escaped_host(vk_site.host) + QStringLiteral("/([^/?#\\s]+)"));
	return pattern;
}

const QRegularExpression &vk_name_pattern()
{
	static const QRegularExpression pattern = compiled(QStringLiteral("^[A-Za-z0-9_.\\-]{1,64}$"));
	return pattern;
}

// The name a link carries, or the whole text when it is not such a link.
QString name_from_link(const QString &text, const QRegularExpression &link)
{
	const QRegularExpressionMatch match = link.match(text);
	return match.hasMatch() ? match.captured(1) : text;
}

} // namespace

std::string normalize_twitch_channel(const QString &input)
{
	// Lower-cased only after the link is taken apart: the link pattern is case-sensitive,
	// so a link with capitals in its host is not accepted.
	const QString login = name_from_link(input.trimmed(), twitch_link_pattern()).toLower();
	return twitch_login_pattern().match(login).hasMatch() ? login.toStdString() : std::string();
}

std::string normalize_vk_channel(const QString &input)
{
	// VK Live names keep the case they were written in.
	const QString name = name_from_link(input.trimmed(), vk_link_pattern());
	// "." and ".." are path steps, not names: the page address would leave the channel's path.
	const bool only_dots = name.count(QLatin1Char('.')) == name.size();
	return !only_dots && vk_name_pattern().match(name).hasMatch() ? name.toStdString() : std::string();
}

void make_channel_patterns()
{
	twitch_link_pattern();
	twitch_login_pattern();
	vk_link_pattern();
	vk_name_pattern();
}
