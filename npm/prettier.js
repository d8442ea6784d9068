// A prettier plugin that formats HTML with Quillon's html layout. With
// `"plugins": ["quillon/prettier"]` in .prettierrc, prettier (and every
// editor integration of it) formats .html and .htm files as
// `quillon --stdin-filepath FILE` would, prettier's own options mapped:
//   useTabs: true        one tab per level
//   tabWidth: N          N spaces per level (0-16)
//   printWidth           the html layout's width (html,wN)
// and Quillon's own: quillonLayout (html or classic), quillonIndentTags,
// quillonLineTags, quillonPreTags, quillonRemoveComments, quillonRemoveCode,
// quillonTemplates (default: from the file's extension, as the quillon
// command takes it: .jinja, .j2, .njk, .twig, .hbs, .handlebars, .mustache,
// .gohtml, .tmpl; none for .html).
//
// The whole document is formatted when it is parsed, and the printer hands
// the text back as it is: prettier's document model has nothing to add to a
// formatter that changes only blanks and line breaks.
'use strict';

const {format, templatesForPath} = require('./index.js');

const kAstFormat = 'quillon';

function optionsFor(prettierOptions) {
  const options = {
    unit: prettierOptions.useTabs ? 't' : prettierOptions.tabWidth,
    layout: prettierOptions.quillonLayout,
    width: prettierOptions.printWidth,
    removeComments: prettierOptions.quillonRemoveComments,
    removeCode: prettierOptions.quillonRemoveCode,
    templates: prettierOptions.quillonTemplates && prettierOptions.quillonTemplates !== 'auto'
      ? prettierOptions.quillonTemplates
      : templatesForPath(prettierOptions.filepath),
  };
  for (const [key, name] of [['indentTags', 'quillonIndentTags'], ['lineTags', 'quillonLineTags'],
                             ['preTags', 'quillonPreTags']]) {
    if (prettierOptions[name]) options[key] = prettierOptions[name];
  }
  return options;
}

const languages = [{
  name: 'HTML (Quillon)',
  parsers: ['quillon'],
  extensions: ['.html', '.htm'],
  vscodeLanguageIds: ['html'],
}, {
  name: 'HTML templates (Quillon)',
  parsers: ['quillon'],
  extensions: ['.jinja', '.j2', '.njk', '.twig', '.hbs', '.handlebars', '.mustache', '.gohtml',
               '.tmpl'],
  vscodeLanguageIds: ['jinja-html', 'twig', 'handlebars', 'nunjucks', 'gotmpl'],
}];

const parsers = {
  quillon: {
    astFormat: kAstFormat,
    parse(text, options) {
      return {type: 'quillon-document', text, formatted: format(text, optionsFor(options))};
    },
    locStart: () => 0,
    locEnd: (node) => node.text.length,
  },
};

const printers = {
  [kAstFormat]: {
    print(path) {
      return path.node.formatted;
    },
  },
};

const options = {
  quillonLayout: {
    category: 'Quillon', type: 'choice', default: 'html',
    description: 'html: HTML\'s own lists, and what a browser shows is kept; classic: the D lists',
    choices: [{value: 'html', description: 'the html layout'},
              {value: 'classic', description: 'the classic layout'}],
  },
  quillonIndentTags: {category: 'Quillon', type: 'string', default: '',
                      description: 'INDENT-TAGS, as on the command line (default: the layout\'s)'},
  quillonLineTags: {category: 'Quillon', type: 'string', default: '',
                    description: 'LINE-TAGS, as on the command line (default: the layout\'s)'},
  quillonPreTags: {category: 'Quillon', type: 'string', default: '',
                   description: 'PRE-TAGS, as on the command line (default: the layout\'s)'},
  quillonTemplates: {
    category: 'Quillon', type: 'choice', default: 'auto',
    description: 'template blocks as levels (html layout); auto: from the file\'s extension',
    choices: ['auto', 'none', 'django', 'jinja', 'twig', 'nunjucks', 'handlebars', 'mustache', 'go']
        .map((value) => ({value, description: value})),
  },
  quillonRemoveComments: {category: 'Quillon', type: 'boolean', default: false,
                          description: 'remove comments (rcmt)'},
  quillonRemoveCode: {category: 'Quillon', type: 'boolean', default: false,
                      description: 'remove <? ?> code (rcode)'},
};

module.exports = {languages, parsers, printers, options};
