// Writes url-cases.txt: what a browser's URL parser (Node's URL, the same
// standard) gives for each input and base below. Run: node make-url-cases.js
// Each line: input TAB base TAB result, with "\t", "\n", "\\" and "\xHH" escapes;
// an empty base means none, a result of "!" means the parse fails.
'use strict';
const fs = require('fs');
const path = require('path');

const B = 'http://a/b/c/d;p?q';
const cases = [
  // Reference resolution: the normal and abnormal examples of RFC 3986, which
  // browsers follow with their own twists.
  ...['g:h', 'g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', 'g?y#s', ';x', 'g;x',
      'g;x?y#s', '', '.', './', '..', '../', '../g', '../..', '../../', '../../g', '../../../g',
      '../../../../g', '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', './g/.', 'g/./h',
      'g/../h', 'g;x=1/./y', 'g;x=1/../y', 'g?y/./x', 'g?y/../x', 'g#s/./x', 'g#s/../x', 'http:g',
      'http:/g', 'http://g/x', '\\g', '\\\\g\\h', '/\\g', 'https:g', 'https:/g', 'HTTP:g', ' g ',
      'g\th', '%2e%2E/g', '.%2e/g', '%2e/g', 'g/%2e', 'g/%2e%2E', '?', '#', 'g?a b#c d',
      "g?'x'", '//user:pw@h:99/x', '//h:80/x', '//h:/x', '//[::1]/x', '//h/a?b#c', 'quendal://o/x',
      'quendal:x', 'file:x', '///g', '////g', 'g?#', 'g#?', 'ä', '%zz', '//%41.B/'].map(i => [i, B]),
  // Absolute URLs.
  ...['http://example.com', 'HTTP://EXAMPLE.com:80/', 'https://example.com:443/', 'https://example.com:0443/',
      'http://example.com:0/', 'http://example.com:65535/', 'http://example.com:65536/',
      'http://example.com:-1/', 'http://example.com:8080x/', 'http://example.com:00000000000000000080/',
      'http:example.com', 'http:/example.com', 'http:\\\\example.com\\x', 'http:////example.com///x',
      'http://u@h/', 'http://u:@h/', 'http://:p@h/', 'http://u:p:q@h/', 'http://u@v@h/', 'http://@h/',
      'http://u@/', 'http://u:p@h:1/', 'http://a b@h/', 'http://%40@h/', 'http://h@:1/',
      'http://1.2.3.4/', 'http://1.2.3/', 'http://1.2/', 'http://1/', 'http://0x1.0X2.03.4/',
      'http://4294967295/', 'http://4294967296/', 'http://1.2.3.4./', 'http://1.2.3.4../',
      'http://1.2.3.4.5/', 'http://09/', 'http://0x/', 'http://0x.0x.0/', 'http://1.2.3.09/', 'http://a.1/',
      'http://1.a/', 'http://foo.09/', 'http://foo.0x4/', 'http://[1:2:3:4:5:6:7:8]/',
      'http://[1:0:0:4:0:0:7:8]/', 'http://[0:0:0:0:0:0:0:0]/', 'http://[::]/', 'http://[1::]/',
      'http://[::1:2]/', 'http://[1:0::0:1]/', 'http://[::ffff:1.2.3.4]/', 'http://[::1.2.3.4]/',
      'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[::1.2.3]/',
      'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/', 'http://[::1.2.3.256]/', 'http://[1:::2]/',
      'http://[1:2:3:4:5:6:7:8:9]/', 'http://[12345::]/', 'http://[:1]/', 'http://[1:]/',
      'http://[::1]:8080/', 'http://[::1/', 'http://[ABCD::eF]/', 'http://a[b]/', 'http://h%2Fx/',
      'http://h%00/', 'http://h%zz/', 'http://H%41/', 'http://h^/', 'http://h|/', 'http://h%/',
      'http://h\u0001/', 'http://h/p a/%7B{}`/?q a"<>#f a"<>`', "http://h/?'", "quendal://h/?'",
      'http://h/\u00e9?\u00e9#\u00e9', 'http://h/a/./b/../../c', 'http://h/%2e%2e/%2E', 'http://h/..//x',
      'http://h/a/..', 'http://h/a/.', 'http://h/a/%2e./', 'http://h#', 'http://h?', 'http://h/#a#b',
      'http://h/?a?b', 'http://h/\t/\n\r', '\u0000 http://h/ \u001f', 'https://h\\a\\b?c\\d#e\\f',
      'ws://h/', 'wss://h:443/', 'ws://h:443/', 'ftp://h:21/', 'ftp://h:80/',
      // The program's own scheme and other non-special ones.
      'quendal://open/?stream=abc', 'quendal://open/stream/abc%20d', 'quendal://OPEN', 'quendal://',
      'quendal:///', 'quendal:////x', 'quendal:', 'quendal:open', 'quendal:open?x#y',
      'quendal:a b', 'quendal:a b?c', 'quendal:a b#c', 'quendal:a  ', 'quendal:\u00e9',
      'quendal://o:99/x', 'quendal://o:/x', 'quendal://:99/x', 'quendal://u@/x', 'quendal://u@o/x',
      'quendal://[::1]/', 'quendal://a%2Fb/', 'quendal://a%/', 'quendal://a<b/', 'quendal://h\\x/y',
      'quendal:/.//x', 'quendal:/a/../..//x', 'quendal://h/a/../..//x', 'quendal:/%2e%2e/x',
      'quendal:\\x', 'Quendal+x-y.z://h/', 'a1:b', '1a:b', '-a:b', 'a_b:c', 'mailto:x@y',
      'javascript:alert(1)', 'data:text/plain,a b',
      // File URLs.
      'file:///c:/x', 'file:///C|/x', 'file://c:/x', 'file:c:/x', 'file://localhost/x',
      'file://LOCALHOST/x', 'file://h/x', 'file:x', 'file:/x', 'file:\\\\h\\x', 'file:///c:/../..',
      'file://h:80/', 'file://u@h/'].map(i => [i, '']),
  // Relative references against other bases.
  ['x', 'quendal:open'], ['#x', 'quendal:open'], ['#x', 'quendal:a b?q'], ['?x', 'quendal:open'],
  ['x', 'quendal://o/a/b'], ['/x', 'quendal://o/a/b'], ['//p/x', 'quendal://o/a/b'],
  ['\\x', 'quendal://o/a/b'], ['..', 'quendal://o/a/b'], ['x', 'quendal://o'], ['?q', 'quendal://o'],
  ['x', 'quendal:/a/b'], ['//x', 'quendal:/a/b'], ['quendal:x', 'quendal://o/a'],
  ['manifest.json', 'https://h/rel/'], ['pkg/game-1.zip', 'https://h:8443/rel/'],
  ['pkg/game-1.zip', 'https://h/rel'], ['../../../../x', 'https://h/rel/'], ['https:x', 'http://h/a/'],
  ['http:x', 'quendal://o/a'], ['x', 'file:///c:/a/b'], ['..', 'file:///c:/'], ['/x', 'file:///c:/a'],
  ['d:/x', 'file:///c:/a'], ['//h/x', 'file:///c:/a'], ['?q', 'file:///a'], ['x', 'file://h/a/b'],
  ['', 'http://h/a?b#c'], ['#', 'http://h/a?b#c'], ['?', 'http://h/a?b#c'], ['x', 'http://u:p@h:81/a'],
];

function escape(s) {
  let out = '';
  for (const ch of Buffer.from(s, 'utf8')) {
    if (ch === 0x5c) out += '\\\\';
    else if (ch === 0x09) out += '\\t';
    else if (ch === 0x0a) out += '\\n';
    else if (ch < 0x20 || ch >= 0x7f) out += '\\x' + ch.toString(16).padStart(2, '0');
    else out += String.fromCharCode(ch);
  }
  return out;
}

const lines = [];
for (const [input, base] of cases) {
  let result;
  try {
    result = base === '' ? new URL(input).href : new URL(input, base).href;
  } catch (e) {
    result = '!';
  }
  lines.push([escape(input), escape(base), escape(result)].join('\t'));
}
fs.writeFileSync(path.join(__dirname, 'url-cases.txt'), lines.join('\n') + '\n');
