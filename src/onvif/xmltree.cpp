/*
 * Parses bytes with QXmlStreamReader into an owned tree of XmlElement and answers lookups on that
 * tree. parseXml builds the tree top-down and gives each element either its parent's shared scope
 * or a new scope chained to it. The lookup methods compare namespace URI and local name, never
 * prefixes. namespaceOf and resolveQName walk the scope chain to turn prefixed names found in text
 * into namespace and local-name pairs.
 */
#include "onvif/xmltree.h"

#include <QXmlStreamReader>

namespace brevik::onvif {

const XmlElement *XmlElement::child(const QString &childNs, const QString &childName) const
{
    for (const XmlElement &c : children)
        if (c.name == childName && c.ns == childNs)
            return &c;
    return nullptr;
}

QString XmlElement::attribute(const QString &attrName) const
{
    for (const auto &[n, v] : attributes)
        if (n == attrName)
            return v;
    return QString();
}

std::vector<const XmlElement *> XmlElement::childrenNamed(const QString &childNs,
                                                          const QString &childName) const
{
    std::vector<const XmlElement *> out;
    for (const XmlElement &c : children)
        if (c.name == childName && c.ns == childNs)
            out.push_back(&c);
    return out;
}

// Each step takes the first matching child of the element reached so far. An empty list returns
// this element itself.
const XmlElement *XmlElement::path(std::initializer_list<std::pair<QString, QString>> steps) const
{
    const XmlElement *at = this;
    for (const auto &[stepNs, stepName] : steps) {
        at = at->child(stepNs, stepName);
        if (!at)
            return nullptr;
    }
    return at;
}

std::optional<QString> XmlElement::namespaceOf(const QString &prefix) const
{
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    // The innermost scope is searched first, so a declaration on an element shadows the same
    // prefix declared higher up.
    for (const XmlScope *s = scope.get(); s; s = s->parent.get())
        for (const auto &[p, uri] : s->declarations)
            if (p == prefix)
                return uri;
    // An undeclared default prefix means no namespace and is returned as an empty string. Any
    // other undeclared prefix cannot be resolved.
    if (prefix.isEmpty())
        return QString();
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> resolveQName(const XmlElement &at, const QString &qname)
{
    const QString name = qname.trimmed();
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? QString() : name.left(colon);
    const QString local = colon < 0 ? name : name.mid(colon + 1);
    // The text is split at the first colon, so "a:b:c" is refused, and "tt:Name" gives prefix tt
    // and local name Name.
    if (local.isEmpty() || local.contains(QLatin1Char(':')))
        return std::nullopt;
    auto ns = at.namespaceOf(prefix);
    if (!ns)
        return std::nullopt;
    return std::make_pair(*ns, local);
}

std::optional<XmlElement> parseXml(QByteArrayView bytes, const XmlLimits &limits, QString *why)
{
    auto refuse = [why](const char *reason) -> std::optional<XmlElement> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (bytes.size() > limits.maxBytes)
        return refuse("too large");

    // The caller's bytes are wrapped, not copied. They stay alive until the function returns.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    QXmlStreamReader reader(raw);
    std::optional<XmlElement> root;
    std::vector<XmlElement *> open; // the chain of elements being read
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return refuse("document type declaration");
        case QXmlStreamReader::EntityReference:
            return refuse("entity reference");
        case QXmlStreamReader::StartElement: {
            // The element count covers the whole document: with maxElements 4096, the 4097th start
            // tag refuses it. With maxDepth 32, an element at the 33rd level of nesting does the
            // same.
            if (++elements > limits.maxElements)
                return refuse("too many elements");
            if (int(open.size()) >= limits.maxDepth)
                return refuse("nested too deeply");
            if (open.empty() && root)
                return refuse("second root element");
            XmlElement e;
            e.ns = reader.namespaceUri().toString();
            e.name = reader.name().toString();
            // Attributes with a namespace are left out, because attribute() looks only at
            // unqualified names.
            for (const QXmlStreamAttribute &a : reader.attributes())
                if (a.namespaceUri().isEmpty())
                    e.attributes.emplace_back(a.name().toString(), a.value().toString());
            std::shared_ptr<const XmlScope> parentScope = open.empty() ? nullptr : open.back()->scope;
            const auto decls = reader.namespaceDeclarations();
            if (decls.isEmpty()) {
                e.scope = parentScope;
            } else {
                auto s = std::make_shared<XmlScope>();
                s->parent = parentScope;
                for (const auto &d : decls)
                    s->declarations.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
                e.scope = std::move(s);
            }
            // open holds the chain of unclosed ancestors. Only the innermost one's children grow,
            // and none of those children is in open, so a reallocation never moves an element that
            // open still points to. root is assigned only once, because a second root is refused
            // above.
            if (open.empty()) {
                root = std::move(e);
                open.push_back(&*root);
            } else {
                open.back()->children.push_back(std::move(e));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // An element's text joins every run of character data directly inside it, so
            // <a>x<b/>y</a> gives "xy". Text outside the root is ignored.
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // readNext stops the loop when it meets a syntax error, so a truncated or malformed document
    // is refused here.
    if (reader.hasError())
        return refuse("malformed");
    if (!root)
        return refuse("no element");
    return root;
}

} // namespace brevik::onvif
