// A small, bounded element tree for the XML that cameras send (discovery datagrams, SOAP
// responses). Namespace-aware; a document with a DTD or an entity reference is refused, so
// no entity is ever expanded, and size, depth and element count are capped.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace brevik::onvif {

// The namespace declarations in force at an element; shared by elements that add none.
struct XmlScope {
    std::shared_ptr<const XmlScope> parent;
    std::vector<std::pair<QString, QString>> declarations; // prefix, namespace URI
};

struct XmlElement {
    QString ns;
    QString name;
    QString text; // the character data directly inside, concatenated
    std::vector<std::pair<QString, QString>> attributes; // unqualified name, value
    std::vector<XmlElement> children;
    std::shared_ptr<const XmlScope> scope;

    // The first child with this namespace and local name, or null.
    const XmlElement *child(const QString &ns, const QString &name) const;
    // An attribute without namespace, empty when absent.
    QString attribute(const QString &name) const;
    std::vector<const XmlElement *> childrenNamed(const QString &ns, const QString &name) const;
    // The first element with this name on the path of children, or null.
    const XmlElement *path(std::initializer_list<std::pair<QString, QString>> steps) const;
    // The namespace a prefix ("" for the default) stands for here; nullopt when undeclared.
    std::optional<QString> namespaceOf(const QString &prefix) const;
};

struct XmlLimits {
    qsizetype maxBytes = 64 * 1024;
    int maxDepth = 32;
    int maxElements = 4096;
};

// The document's root element; nullopt for anything malformed, over a limit, or with a
// DTD or entity reference. why, when given, receives a short reason.
std::optional<XmlElement> parseXml(QByteArrayView bytes, const XmlLimits &limits,
                                   QString *why = nullptr);

// A QName text ("dn:NetworkVideoTransmitter") resolved in an element's scope to
// {namespace, local name}; nullopt when its prefix is not declared there.
std::optional<std::pair<QString, QString>> resolveQName(const XmlElement &at, const QString &qname);

} // namespace brevik::onvif
