#!/usr/bin/env python3
"""Generates the language reference catalog's C++ tables from its data file.

Usage: generate_catalog.py <language-catalog.txt> <output .cpp>
       generate_catalog.py --pages <language-catalog.txt> <colour table> <help html folder>

The second form writes the language help's pages from the same records: one per element row and per
attribute, property and function record (a variant under its own name), where the workbench's help wraps a
topic ("elements/trial" is language/elements/trial.htm), and the contents and index pages. The colour table
("name<TAB>#rrggbb" lines, written by the build from the runtime's keyword tables) gives the colours page,
topic "colors".

The data file holds one record a line (its head comment describes the form). Every record is checked
before anything is written; a malformed line stops the build with "file:line: message". The output is
constant data only: constexpr records whose texts are QLatin1String views of string literals, and element
rows that point at the records' fixed addresses.
"""
import os
import re
import sys

ELEMENT_COUNT = 53
CAPACITY = {'attributes': 53, 'properties': 89, 'functions': 10}
GROUP_LETTERS = ['T', 'B', 'Q', 'V', 'R', 'S', 'G', 'U', 'F', 'I']
MAX_KINDS = 12

ELEMENT_FLAGS = {
    'Stimulus': 0x0001, 'VisualStimulus': 0x0002, 'NamedInstances': 0x0004, 'HiddenFromCompletion': 0x0008,
    'BuiltIn': 0x0010, 'SingleInstance': 0x0020, 'FreeAttributeNames': 0x0040, 'Selector': 0x0100,
    'SurveyItem': 0x0200, 'TrialKind': 0x0400, 'BlockKind': 0x0800, 'PageKind': 0x1000,
}
FORMS = {'Value': 0x01, 'List': 0x02, 'Statements': 0x04, 'Sequence': 0x08, 'Call': 0x10, 'FilePath': 0x20}
PARAM_TYPES = [
    'UNKNOWN', 'STIMULUS', 'ITEM', 'SURVEYITEM', 'PAGE', 'TRIAL', 'BLOCK', 'SURVEYPAGE', 'SELECTOR', 'RESPONSE',
    'PROPERTY', 'BOOLEAN', 'STRING', 'FONTSTYLE', 'COLOR', 'SELECT', 'SELECTMODE', 'DEPENDENCY', 'SELECTIONMODE',
    'MOUSEEVENT', 'JOYSTICKEVENT', 'HALIGN', 'VALIGN', 'ORIENTATION', 'ORIENTATION_OPTION', 'RESPONSEINTERRUPT',
    'RESPONSEMODE', 'CLOCKMODE', 'SHAPE', 'SELECTIONRATE', 'GROUPASSIGNMENT', 'INPUTDEVICE', 'MASKCONSTRAINT',
    'EXPRESSION', 'COLUMNNAME', 'ANIMATIONTYPE', 'DATASTREAM', 'EYECOLUMN',
]

# The fields of each record kind, in order; the last one is a text that runs to the end of the line and is
# never empty.
FIELDS = {
    'group': ['letter', 'kind', 'members'],
    'element': ['id', 'name', 'flags', 'attributes', 'properties', 'functions', 'description'],
    'attribute': ['name', 'id', 'hidden', 'required', 'forms', 'kinds', 'syntax', 'help'],
    'function': ['name', 'id', 'global', 'parameters', 'help'],
    'property': ['name', 'id', 'undocumented', 'help'],
}
MEMBER_KIND = {'attributes': 'attribute', 'properties': 'property', 'functions': 'function'}


class DataError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


def decode_text(value, line, field, alternatives=False):
    """The text of a field with its escapes resolved; \\b only where alternatives are allowed."""
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if ord(c) < 0x20 or ord(c) > 0x7E:
            raise DataError(line, '%s holds a character that is not printable ASCII (U+%04X)' % (field, ord(c)))
        if c != '\\':
            out.append(c)
            i += 1
            continue
        escape = value[i + 1:i + 2]
        if escape == 'n':
            out.append('\n')
        elif escape == 'r':
            out.append('\r')
        elif escape == 't':
            out.append('\t')
        elif escape == '\\':
            out.append('\\')
        elif escape == 'b' and alternatives:
            out.append('\b')
        else:
            raise DataError(line, '%s holds an unknown escape "\\%s"' % (field, escape))
        i += 2
    text = ''.join(out)
    if alternatives and text and any(part == '' for part in text.split('\b')):
        raise DataError(line, '%s has an empty alternative' % field)
    return text


def parse_int(value, line, field, low, high):
    try:
        number = int(value, 10)
    except ValueError:
        raise DataError(line, '%s "%s" is no number' % (field, value))
    if not low <= number <= high:
        raise DataError(line, '%s %d is outside %d to %d' % (field, number, low, high))
    return number


def parse_flag(value, line, field):
    if value not in ('0', '1'):
        raise DataError(line, '%s must be 0 or 1, not "%s"' % (field, value))
    return int(value)


def parse_names(value, line, field, table):
    """A set of names joined by "+" (or "none") as the sum of their bits."""
    if value == 'none':
        return 0
    bits = 0
    for name in value.split('+'):
        if name not in table:
            raise DataError(line, 'unknown %s "%s"' % (field, name))
        if bits & table[name]:
            raise DataError(line, '%s "%s" given twice' % (field, name))
        bits |= table[name]
    return bits


def parse_list(value):
    return [] if value == '' else value.split(', ')


def split_record(text, line):
    kind, sep, rest = text.partition(' | ')
    if kind not in FIELDS:
        raise DataError(line, 'unknown record kind "%s"' % kind)
    names = FIELDS[kind]
    parts = rest.split(' | ') if sep else []
    # The last field runs to the end of the line: it may hold " | " itself.
    fields = {}
    index = 0
    for position, name in enumerate(names):
        if index >= len(parts):
            raise DataError(line, '%s record has %d fields, expected %d' % (kind, len(fields), len(names)))
        if position == len(names) - 1:
            raw = ' | '.join(parts[index:])
            index = len(parts)
        else:
            raw = parts[index]
            index += 1
        key, eq, value = raw.partition('=')
        if not eq or key != name:
            raise DataError(line, '%s record: field %d must be "%s=", found "%s"' % (kind, position + 1, name, raw[:40]))
        fields[name] = value
    return kind, fields


def check_text(fields, field, line, record):
    text = decode_text(fields[field], line, field)
    if not text:
        raise DataError(line, '%s "%s" has an empty %s' % (record, fields.get('name', ''), field))
    return text


def read_catalog(path):
    groups, elements, records = {}, [], {'attribute': [], 'property': [], 'function': []}
    with open(path, encoding='ascii', errors='surrogateescape') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    for number, text in enumerate(lines, 1):
        if text.strip() == '' or text.startswith('#'):
            continue
        if text != text.rstrip():
            raise DataError(number, 'trailing blanks')
        kind, fields = split_record(text, number)
        if kind == 'group':
            letter = fields['letter']
            if letter not in GROUP_LETTERS:
                raise DataError(number, 'unknown group "%s"' % letter)
            if letter in groups:
                raise DataError(number, 'duplicate group "%s"' % letter)
            if fields['kind'] not in MEMBER_KIND:
                raise DataError(number, 'unknown member kind "%s"' % fields['kind'])
            groups[letter] = dict(line=number, kind=fields['kind'], members=parse_list(fields['members']))
        elif kind == 'element':
            element_id = parse_int(fields['id'], number, 'id', 0, ELEMENT_COUNT - 1)
            if element_id != len(elements):
                raise DataError(number, 'element %d out of order, expected %d' % (element_id, len(elements)))
            elements.append(dict(line=number, id=element_id, name=decode_text(fields['name'], number, 'name'),
                                 flags=parse_names(fields['flags'], number, 'flag', ELEMENT_FLAGS),
                                 lists={k: parse_list(fields[k]) for k in MEMBER_KIND},
                                 description=check_text(fields, 'description', number, 'element')))
        elif kind == 'attribute':
            kinds = [] if fields['kinds'] == 'none' else fields['kinds'].split(' ')
            for k in kinds:
                if k not in PARAM_TYPES or k == 'UNKNOWN':
                    raise DataError(number, 'unknown kind "%s"' % k)
            values = [PARAM_TYPES.index(k) for k in kinds]
            if len(values) > MAX_KINDS or values != sorted(set(values)):
                raise DataError(number, 'kinds must be distinct, ascending and at most %d' % MAX_KINDS)
            records['attribute'].append(dict(
                line=number, name=fields['name'], id=parse_int(fields['id'], number, 'id', 0, 236),
                hidden=parse_flag(fields['hidden'], number, 'hidden'),
                required=parse_flag(fields['required'], number, 'required'),
                forms=parse_names(fields['forms'], number, 'form', FORMS), kinds=kinds,
                syntax=decode_text(fields['syntax'], number, 'syntax', alternatives=True),
                help=check_text(fields, 'help', number, 'attribute')))
        elif kind == 'function':
            records['function'].append(dict(
                line=number, name=fields['name'], id=parse_int(fields['id'], number, 'id', 0, 133),
                isGlobal=parse_flag(fields['global'], number, 'global'),
                parameters=decode_text(fields['parameters'], number, 'parameters', alternatives=True),
                help=check_text(fields, 'help', number, 'function')))
        else:
            records['property'].append(dict(
                line=number, name=fields['name'], id=parse_int(fields['id'], number, 'id', 0, 348),
                undocumented=parse_flag(fields['undocumented'], number, 'undocumented'),
                help=check_text(fields, 'help', number, 'property')))
    return groups, elements, records


def check_names(elements, records, groups):
    for kind, items in records.items():
        seen = {}
        for record in items:
            name = record['name']
            if not name or not all(c.isascii() and (c.isalnum() or c == '_') for c in name):
                raise DataError(record['line'], '%s name "%s" is no word' % (kind, name))
            if name in seen:
                raise DataError(record['line'], 'duplicate %s "%s" (first on line %d)' % (kind, name, seen[name]))
            seen[name] = record['line']
    if sorted(r['name'] for r in records['property']) != [r['name'] for r in records['property']]:
        raise DataError(records['property'][0]['line'], 'properties must stand in ascending order of name')
    for position, function in enumerate(records['function']):
        if function['id'] != position:
            raise DataError(function['line'], 'function "%s" has id %d at position %d' % (function['name'], function['id'], position))
    seen = {}
    for element in elements:
        if element['name'] in seen:
            raise DataError(element['line'], 'duplicate element "%s"' % element['name'])
        seen[element['name']] = element['line']
    if len(elements) != ELEMENT_COUNT:
        raise DataError(elements[-1]['line'] if elements else 1, '%d element rows, expected %d' % (len(elements), ELEMENT_COUNT))
    for letter, group in groups.items():
        index = {r['name'] for r in records[MEMBER_KIND[group['kind']]]}
        for member in group['members']:
            if member not in index:
                raise DataError(group['line'], 'group %s: unknown %s "%s"' % (letter, MEMBER_KIND[group['kind']], member))


def expand_rows(elements, records, groups):
    """Each row's member lists as record indexes, groups expanded."""
    index = {kind: {r['name']: i for i, r in enumerate(items)} for kind, items in records.items()}
    for element in elements:
        element['members'] = {}
        for list_kind, kind in MEMBER_KIND.items():
            found = []
            for entry in element['lists'][list_kind]:
                if entry.startswith('group '):
                    letter = entry[6:]
                    group = groups.get(letter)
                    if group is None:
                        raise DataError(element['line'], 'unknown group "%s"' % letter)
                    if group['kind'] != list_kind:
                        raise DataError(element['line'], 'group %s holds %s, not %s' % (letter, group['kind'], list_kind))
                    names = group['members']
                else:
                    names = [entry]
                for name in names:
                    if name not in index[kind]:
                        raise DataError(element['line'], '%s: unknown %s "%s"' % (element['name'], kind, name))
                    if index[kind][name] in found:
                        raise DataError(element['line'], '%s lists %s "%s" twice' % (element['name'], kind, name))
                    found.append(index[kind][name])
            if len(found) > CAPACITY[list_kind]:
                raise DataError(element['line'], '%s has %d %s, at most %d fit'
                                % (element['name'], len(found), list_kind, CAPACITY[list_kind]))
            element['members'][list_kind] = found
        ids = [records['attribute'][i]['id'] for i in element['members']['attributes']]
        if len(set(ids)) != len(ids):
            raise DataError(element['line'], '%s lists two attribute records of one keyword' % element['name'])
        if sum(records['attribute'][i]['required'] for i in element['members']['attributes']) > 1:
            raise DataError(element['line'], '%s lists more than one required attribute' % element['name'])


# The rules of the written texts. A record whose text is its own name (a placeholder) is not checked
# against a shape; every other text is.
PROPERTY_OPENINGS = ('The ', 'Gets or sets ', 'This property reports ', 'Indicates whether ', 'Whether ', 'Returns ')
ATTRIBUTE_HELP_LIMIT = 252
PROPERTY_HELP_LIMIT = 151
BLOCK_ENDING = 'within the current block.'
EXPERIMENT_ENDING = 'over the entire experiment.'
# The functions that combine the response statistics of events: their texts are lower-case phrases.
STATISTICS_FUNCTIONS = frozenset((
    'correctcount correctstreak count errorcount errorstreak inwindowcount inwindowstreak maxlatency '
    'meanlatency medianlatency minlatency notinwindowcount notinwindowstreak percentcorrect percentinwindow '
    'sdlatency selectedcount sumlatency totalcorrectcount totalcount totalerrorcount totalinwindowcount '
    'totalmaxlatency totalmeanlatency totalmedianlatency totalminlatency totalnotinwindowcount totalnumcorrect '
    'totalpercentcorrect totalpercentinwindow totalsdlatency totalsumlatency totaltrialcount totalvarlatency '
    'trialcount unselectedcount varlatency').split())
# The only texts that may hold HTML markup, each with an anchor or paragraphs of its own.
HTML_TEXTS = frozenset((('element', 'expressions'), ('element', 'variables'), ('attribute', 'clockformat'),
                        ('attribute', 'rwhitduration'), ('property', 'remainingtime')))
# Texts kept to the letter although they do not take their kind's shape.
KEPT_SHAPES = frozenset((('element', 'namingtrial'), ('element', 'tcpiplistener'), ('element', 'variables'),
                         ('attribute', 'combaudrate'), ('attribute', 'com2baudrate'),
                         ('property', 'inwindowcount')))


def has_markup(text):
    for i, c in enumerate(text):
        following = text[i + 1:i + 2]
        if c == '<' and (following.isalpha() or following in ('/', '!')):
            return True
        if c == '&' and (following.isalnum() or following == '#'):
            return True
    return False


def rule_error(line, rule, kind, name, message):
    return DataError(line, 'rule "%s": %s "%s" %s' % (rule, kind, name, message))


# The one keyword record not named by its keyword: its page documents com1baudrate and com2baudrate.
RECORD_KEYWORDS = {'combaudrate': 'com1baudrate'}


def record_keywords(records):
    """The keyword of each id: a variant's name adds a word to its keyword, so the keyword's own record has
    the shortest name among the records of its id."""
    keywords = {}
    for r in records:
        if r['id'] not in keywords or len(r['name']) < len(keywords[r['id']]):
            keywords[r['id']] = r['name']
    return {id: RECORD_KEYWORDS.get(name, name) for id, name in keywords.items()}


def check_text_rules(elements, records):
    """Every written text against the rules of its kind; a broken text stops the build naming its rule."""
    keywords = record_keywords(records['attribute'])
    attribute_ids = {a['name']: a['id'] for a in records['attribute']}
    texts = [('element', e['name'], e['description'], e['line']) for e in elements]
    texts += [(kind, r['name'], r['help'], r['line']) for kind in ('attribute', 'function', 'property')
              for r in records[kind]]
    written = {}
    for kind, name, text, line in texts:
        if '\t' in text or '\r' in text or '\n' in text:
            if (kind, name) not in HTML_TEXTS:
                raise rule_error(line, 'one line', kind, name, 'holds a tab or a line break')
        if has_markup(text) and (kind, name) not in HTML_TEXTS:
            raise rule_error(line, 'no HTML', kind, name, 'holds HTML markup')
        if text == name:
            continue
        written[(kind, name)] = text
        if (kind, name) in KEPT_SHAPES:
            continue
        if kind == 'function' and name in STATISTICS_FUNCTIONS:
            if text != text.lower() or text.endswith('.'):
                raise rule_error(line, 'statistics phrase', kind, name,
                                 'must be a lower-case phrase without a full stop')
            # A call without an event fails when it runs: the page shows one with its events.
            if not re.search(r'\b%s\(trial\.' % name, text):
                raise rule_error(line, 'statistics example', kind, name, 'must show a call such as %s(trial.t1)' % name)
            continue
        if not text.endswith('.'):
            raise rule_error(line, 'full stop', kind, name, 'must end with a full stop')
        body = text[len('Obsolete. '):] if text.startswith('Obsolete. ') else text
        if kind == 'element':
            opening = 'The %s element ' % name
            if not body.startswith(opening):
                raise rule_error(line, 'element opening', kind, name, 'must begin "%s"' % opening.strip())
        elif kind == 'attribute':
            opening = 'The %s attribute' % keywords[attribute_ids[name]]
            if not (body.startswith(opening + ' ') or body.startswith(opening + "'s ")):
                raise rule_error(line, 'attribute opening', kind, name, 'must begin "%s"' % opening)
            if len(text) > ATTRIBUTE_HELP_LIMIT:
                raise rule_error(line, 'attribute length', kind, name,
                                 'has %d characters, at most %d' % (len(text), ATTRIBUTE_HELP_LIMIT))
        elif kind == 'function':
            if not text[0].isupper():
                raise rule_error(line, 'function sentence', kind, name, 'must be a sentence with a capital')
        else:
            if not body.startswith(PROPERTY_OPENINGS):
                raise rule_error(line, 'property opening', kind, name,
                                 'must begin with one of %s' % ', '.join('"%s"' % o.strip() for o in PROPERTY_OPENINGS))
            if len(text) > PROPERTY_HELP_LIMIT:
                raise rule_error(line, 'property length', kind, name,
                                 'has %d characters, at most %d' % (len(text), PROPERTY_HELP_LIMIT))
    # Block-level statistics and their whole-experiment twins (the keyword with the prefix "total").
    properties = {r['name']: r for r in records['property']}
    for name, twin in properties.items():
        block = properties.get(name[len('total'):]) if name.startswith('total') else None
        if block is None:
            continue
        for record, ending in ((block, BLOCK_ENDING), (twin, EXPERIMENT_ENDING)):
            text = written.get(('property', record['name']))
            if text is not None and ('property', record['name']) not in KEPT_SHAPES and not text.endswith(ending):
                raise rule_error(record['line'], 'statistics pair', 'property', record['name'],
                                 'must end "%s"' % ending)


def literal(text):
    """A QLatin1String of the text, with its length in bytes."""
    escaped = (text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n').replace('\r', '\\r')
               .replace('\t', '\\t').replace('\b', '\\b'))
    return 'QLatin1String("%s", %d)' % (escaped, len(text))


def generate(source_name, groups, elements, records):
    attributes, properties, functions = records['attribute'], records['property'], records['function']
    out = []
    w = out.append
    w('// Generated by generate_catalog.py from %s; edit that file, not this one.' % source_name)
    w('#include "workbench/catalog/LanguageCatalog.h"')
    w('')
    w('namespace vortelan::catalog {')
    w('')
    w('static_assert(%d == attributeDescriptorCount, "attribute records");' % len(attributes))
    w('static_assert(%d == propertyDescriptorCount, "property records");' % len(properties))
    w('static_assert(%d == functionDescriptorCount, "function records");' % len(functions))
    w('static_assert(%d == globalFunctionCount, "global functions");' % sum(f['isGlobal'] for f in functions))
    w('')
    w('using P = ParamType;')
    w('')
    w('constexpr AttributeDescriptor attributeDescriptors[attributeDescriptorCount] = {')
    for a in attributes:
        kinds = ', '.join('P::' + k for k in a['kinds'])
        w('    {%d, %s, %s, %s, %d, %d, 0x%02X, %d, {%s}},' % (
            a['id'], literal(a['name']), literal(a['help']), literal(a['syntax']), a['hidden'], a['required'],
            a['forms'], len(a['kinds']), kinds))
    w('};')
    w('')
    w('constexpr PropertyDescriptor propertyDescriptors[propertyDescriptorCount] = {')
    for p in properties:
        w('    {%d, %s, %s, %d},' % (p['id'], literal(p['name']), literal(p['help']), p['undocumented']))
    w('};')
    w('')
    w('constexpr FunctionDescriptor functionDescriptors[functionDescriptorCount] = {')
    for f in functions:
        w('    {%d, %s, %s, %s, 0},' % (f['id'], literal(f['name']), literal(f['help']), literal(f['parameters'])))
    w('};')
    w('')
    w('constexpr const FunctionDescriptor* globalFunctions[globalFunctionCount] = {')
    for i, f in enumerate(functions):
        if f['isGlobal']:
            w('    &functionDescriptors[%d], // %s' % (i, f['name']))
    w('};')
    w('')
    w('constexpr ElementDescriptor elementDescriptors[elementDescriptorCount] = {')
    arrays = {'attributes': 'attributeDescriptors', 'properties': 'propertyDescriptors',
              'functions': 'functionDescriptors'}
    for e in elements:
        w('    {%d, %s, %s,' % (e['id'], literal(e['name']), literal(e['description'])))
        for list_kind in ('attributes', 'properties', 'functions'):
            pointers = ', '.join('&%s[%d]' % (arrays[list_kind], i) for i in e['members'][list_kind])
            w('     {%s},' % pointers)
        counts = [len(e['members'][k]) for k in ('attributes', 'properties', 'functions')]
        w('     %d, %d, %d, 0x%04X}, // %s' % (counts[0], counts[1], counts[2], e['flags'], e['name']))
    w('};')
    w('')
    w('} // namespace vortelan::catalog')
    return '\n'.join(out) + '\n'


def page(title, body):
    return ('<html>\n<head><meta charset="utf-8"><title>%s</title></head>\n<body>\n<h1>%s</h1>\n%s\n</body>\n</html>\n'
            % (html_escape(title), html_escape(title), body))


def html_escape(text):
    return text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def link_list(kind, names, prefix, shown=None):
    """A list of links to record pages; prefix leads from the linking page to the language folder. shown
    gives each link's text (the page's name by default)."""
    if not names:
        return ''
    shown = shown or names
    items = ''.join('<li><a href="%s%s/%s.htm">%s</a></li>' % (prefix, kind, name, html_escape(text))
                    for name, text in zip(names, shown))
    return '<ul>%s</ul>' % items


def alternatives(text):
    return '<br/>'.join(html_escape(part) for part in text.split('\b'))


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + '.tmp'
    with open(temporary, 'w', encoding='ascii', errors='xmlcharrefreplace') as f:
        f.write(text)
    os.replace(temporary, path)


def read_colors(path):
    """The colour table's (name, value) pairs; a malformed line stops the build like the data file's."""
    colors = []
    with open(path, encoding='ascii') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    for number, text in enumerate(lines, 1):
        name, tab, value = text.partition('\t')
        digits = value[1:]
        if not tab or not name.isascii() or not name.isalpha() or not name.islower():
            raise DataError(number, 'colour line "%s" is not "name<TAB>#rrggbb"' % text[:40])
        if not value.startswith('#') or len(digits) not in (6, 8) or any(c not in '0123456789abcdef' for c in digits):
            raise DataError(number, 'colour "%s" has no value "#rrggbb" or "#rrggbbaa"' % name)
        colors.append((name, value))
    if not colors:
        raise DataError(1, 'the colour table is empty')
    return colors


def colors_page(colors):
    """The colour names with a swatch and the value each stands for; a colour that is not opaque gets no
    swatch colour, since the help shows no transparency."""
    rows = []
    for name, value in colors:
        swatch = ' bgcolor="%s"' % value if len(value) == 7 else ''
        rows.append('<tr><td width="64"%s>&nbsp;</td><td>%s</td><td><code>%s</code></td></tr>'
                    % (swatch, html_escape(name), html_escape(value)))
    return page('colors', '<p>The color names a script may use, each with the value it stands for. A value may '
                'also be written as "#rrggbb", or as "#rrggbbaa" with its opacity.</p>'
                '<table border="1" cellspacing="0" cellpadding="3"><tr><th>Color</th><th>Name</th><th>Value</th></tr>'
                '%s</table>' % ''.join(rows))


def write_pages(folder, elements, records, colors):
    """The help pages; help texts are the catalog's own HTML and are written as they are."""
    language = os.path.join(folder, 'language')
    sections = {'attributes': 'attribute', 'properties': 'property', 'functions': 'function'}
    keywords = {kind: record_keywords(records[kind]) for kind in sections.values()}
    for e in elements:
        body = '<p>%s</p>' % e['description']
        for list_kind, kind in sections.items():
            # What a script writes, each leading to its record's page (a variant's, datafile for file).
            members = [records[kind][i] for i in e['members'][list_kind]]
            if members:
                body += '<h2>%s</h2>%s' % (list_kind.capitalize(), link_list(
                    list_kind, [r['name'] for r in members], '../', [keywords[kind][r['id']] for r in members]))
        write_file(os.path.join(language, 'elements', e['name'] + '.htm'), page(e['name'], body))
    for a in records['attribute']:
        body = '<h2>Syntax</h2><p><code>%s</code></p><p>%s</p>' % (alternatives(a['syntax']), a['help'])
        write_file(os.path.join(language, 'attributes', a['name'] + '.htm'), page(a['name'], body))
    for p in records['property']:
        write_file(os.path.join(language, 'properties', p['name'] + '.htm'), page(p['name'], '<p>%s</p>' % p['help']))
    # A member of the script object is called through it (script.debugtrace): the bare name is no function.
    script_members = {records['function'][i]['name'] for e in elements if e['name'] == 'script'
                      for i in e['members']['functions']}
    for f in records['function']:
        call = 'script.' + f['name'] if f['name'] in script_members and not f['isGlobal'] else f['name']
        body = '<h2>Parameters</h2><p><code>%s(%s)</code></p><p>%s</p>' % (
            html_escape(call), alternatives(f['parameters']), f['help'])
        write_file(os.path.join(language, 'functions', f['name'] + '.htm'), page(f['name'], body))

    write_file(os.path.join(language, 'colors.htm'), colors_page(colors))

    contents = ('<h2>Elements</h2>%s<h2>Expressions</h2><ul><li><a href="expressions/operators.htm">Operators</a></li></ul>'
                '<h2>Colors</h2><ul><li><a href="language/colors.htm">Color names</a></li></ul>'
                % link_list('elements', sorted(e['name'] for e in elements), 'language/'))
    write_file(os.path.join(folder, 'contents.htm'), page('Contents', contents))
    entries = [('colors', 'language/colors.htm', 'color names')]
    for e in elements:
        entries.append((e['name'], 'language/elements/%s.htm' % e['name'], 'element'))
    for list_kind, kind in sections.items():
        for r in records[kind]:
            entries.append((r['name'], 'language/%s/%s.htm' % (list_kind, r['name']), kind))
    entries.sort(key=lambda entry: (entry[0].lower(), entry[2]))
    index = '<ul>%s</ul>' % ''.join('<li><a href="%s">%s</a> (%s)</li>' % (
        href, html_escape(name), what) for name, href, what in entries)
    write_file(os.path.join(folder, 'index.htm'), page('Index', index))


def main(argv):
    pages = len(argv) == 5 and argv[1] == '--pages'
    color_table = None
    if pages:
        color_table = argv[3]
        argv = [argv[0], argv[2], argv[4]]
    if len(argv) != 3:
        sys.stderr.write('usage: generate_catalog.py <data file> <output .cpp>\n'
                         '       generate_catalog.py --pages <data file> <colour table> <help folder>\n')
        return 2
    source, target = argv[1], argv[2]
    try:
        groups, elements, records = read_catalog(source)
        check_names(elements, records, groups)
        expand_rows(elements, records, groups)
        check_text_rules(elements, records)
    except DataError as error:
        sys.stderr.write('%s:%d: error: %s\n' % (source, error.line, error))
        return 1
    except UnicodeDecodeError as error:
        sys.stderr.write('%s: error: not ASCII (%s)\n' % (source, error))
        return 1
    if pages:
        try:
            colors = read_colors(color_table)
        except DataError as error:
            sys.stderr.write('%s:%d: error: %s\n' % (color_table, error.line, error))
            return 1
        except (OSError, UnicodeDecodeError) as error:
            sys.stderr.write('%s: error: %s\n' % (color_table, error))
            return 1
        write_pages(target, elements, records, colors)
        return 0
    text = generate(os.path.basename(source), groups, elements, records)
    temporary = target + '.tmp'
    with open(temporary, 'w', encoding='ascii') as f:
        f.write(text)
    os.replace(temporary, target)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
