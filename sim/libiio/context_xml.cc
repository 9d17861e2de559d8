// SPDX-License-Identifier: GPL-2.0-or-later
#include "libiio/context_xml.h"

#include "core/objects.h"

namespace iiosim {

namespace {

// The document type of a libiio context description.
constexpr const char* kDoctype =
    "<!DOCTYPE context ["
    "<!ELEMENT context (device | context-attribute)*>"
    "<!ELEMENT context-attribute EMPTY>"
    "<!ELEMENT device (channel | attribute | debug-attribute | buffer-attribute)*>"
    "<!ELEMENT channel (scan-element?, attribute*)>"
    "<!ELEMENT attribute EMPTY>"
    "<!ELEMENT scan-element EMPTY>"
    "<!ELEMENT debug-attribute EMPTY>"
    "<!ELEMENT buffer-attribute EMPTY>"
    "<!ATTLIST context name CDATA #REQUIRED description CDATA #IMPLIED>"
    "<!ATTLIST context-attribute name CDATA #REQUIRED value CDATA #REQUIRED>"
    "<!ATTLIST device id CDATA #REQUIRED name CDATA #IMPLIED label CDATA #IMPLIED>"
    "<!ATTLIST channel id CDATA #REQUIRED type (input|output) #REQUIRED name CDATA #IMPLIED>"
    "<!ATTLIST scan-element index CDATA #REQUIRED format CDATA #REQUIRED scale CDATA #IMPLIED>"
    "<!ATTLIST attribute name CDATA #REQUIRED filename CDATA #IMPLIED value CDATA #IMPLIED>"
    "<!ATTLIST debug-attribute name CDATA #REQUIRED value CDATA #IMPLIED>"
    "<!ATTLIST buffer-attribute name CDATA #REQUIRED value CDATA #IMPLIED>"
    "]>";

// Starts with a space, so calls can be chained straight after a tag name or another attribute.
// Only the value is escaped; the name goes in as it is and must already be valid XML.
std::string quoted(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + xml_escape(value) + "\""; }

// Appends one channel element to xml. The scan-element has to come before the attributes, because
// kDoctype declares the content as (scan-element?, attribute*).
void add_channel(std::string& xml, const iio_channel& channel) {
  xml += "<channel" + quoted("id", channel.id) + quoted("type", channel.output ? "output" : "input");
  if (!channel.name.empty()) xml += quoted("name", channel.name);
  xml += " >";
  // A negative index means the channel has no scan-element; 0 is a valid index and is written.
  if (channel.scan_index >= 0) {
    const iio_data_format& f = channel.format;
    // Signed little-endian samples with 12 bits in a length of 16 and shift 0 give "le:S12/16>>0";
    // quoted() then turns the ">>" into "&gt;&gt;".
    const std::string format = std::string(f.is_be ? "be:" : "le:") + (f.is_signed ? "S" : "U") +
                               std::to_string(f.bits) + "/" + std::to_string(f.length) + ">>" + std::to_string(f.shift);
    xml += "<scan-element" + quoted("index", std::to_string(channel.scan_index)) + quoted("format", format) + " />";
  }
  for (const auto& attr : channel.attrs)
    xml += "<attribute" + quoted("name", attr.name) + quoted("filename", attr.filename) + " />";
  xml += "</channel>";
}

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c". Other bytes are copied unchanged, which keeps multi-byte
// UTF-8 intact.
std::string xml_escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Builds the document without adding line breaks between elements; the genxml client test relies
// on this when it cuts the XML out as a single line of output. Devices and channels keep the
// context's order, which that test also compares with the live listing.
std::string context_xml(const iio_context& context) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  xml += kDoctype;
  // The backend name bypasses quoted(), so it must hold no characters that need escaping.
  xml += std::string("<context name=\"") + backend_name(context.backend) + "\"" +
         quoted("description", iio_context_get_description(&context)) + " >";
  for (const auto& [name, value] : context.attrs)
    xml += "<context-attribute" + quoted("name", name) + quoted("value", value) + " />";
  for (const auto& device : context.devices) {
    xml += "<device" + quoted("id", device->id);
    if (!device->name.empty()) xml += quoted("name", device->name);
    xml += " >";
    for (const auto& channel : device->channels) add_channel(xml, *channel);
    // Device, debug and buffer attributes are written by name only, without a value; just channel
    // attributes also carry a filename.
    for (const auto& attr : device->attrs) xml += "<attribute" + quoted("name", attr.name) + " />";
    for (const auto& attr : device->debug_attrs) xml += "<debug-attribute" + quoted("name", attr.name) + " />";
    for (const auto& attr : device->buffer_attrs) xml += "<buffer-attribute" + quoted("name", attr.name) + " />";
    xml += "</device>";
  }
  xml += "</context>";
  return xml;
}

}  // namespace iiosim
