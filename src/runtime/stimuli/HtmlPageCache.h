#pragma once

#include <QString>

namespace vortelan {

// Html pages are kept by the Script that shows them (Script::htmlCache, filled by
// Script::loadHtmlContent and read through Script::htmlContent), so each page is read, decoded and
// prepared once per run.

// The page text with the relative links of its a, link, img, audio, embed, iframe, input, script,
// source, track and video tags lower-cased (and single-quoted), when the page comes over http(s)
// from the product's own domain or one of its subdomains, whose server keeps its files under
// lower-case names. Any other page comes back unchanged. Absolute links are never touched, and
// relative ones are never made absolute.
QString rewriteHtmlLinks(const QString& pageLocation, const QString& text);

// The script error, with "%1" for the page's location, for a page that Script::loadHtmlContent has
// just failed to load: one refused for its size says the limit, as a script or a picture does.
QString htmlLoadFailureText();

} // namespace vortelan
