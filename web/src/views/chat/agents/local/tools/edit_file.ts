// edit_file: one exact piece of a file's text replaced; it is written with the
// write_file script.
import { countOccurrences, replaceOnce } from "../patch";
import { asText, defined, PATH, text, type ScriptedTool } from "./tool";
import { writeFile, writeNewText, type WriteScript } from "./write_file";

export const editTexts = {
  tooLarge: "file too large to edit",
  notText: "file is not UTF-8 text (another encoding or binary); edit_file can't change it safely",
};

export const editFile: ScriptedTool<WriteScript> = {
  name: "edit_file",
  description:
    "Replace one exact piece of text in a file. old_string must appear exactly once: include enough surrounding lines to make it unique. Read the file first.",
  parameters: {
    path: PATH,
    old_string: { type: "string", description: "The exact text to replace, including whitespace" },
    new_string: { type: "string", description: "The text to put instead" },
  },
  required: ["path", "old_string", "new_string"],
  writes: true,
  needsPath: true,
  change(before, args) {
    if (before.existed && before.truncated) return { error: editTexts.tooLarge };
    if (before.existed && !before.utf8) return { error: editTexts.notText };
    if (!before.existed) return { error: `file not found: ${asText(args.path)}` };
    const old = asText(args.old_string);
    const count = countOccurrences(before.text, old);
    if (count === 0) return { error: "old_string not found in the file. Read the file again and copy the text exactly." };
    if (count > 1) return { error: `old_string appears ${count} times. Include more surrounding lines so it is unique.` };
    return { text: replaceOnce(before.text, old, asText(args.new_string)) };
  },
  scripts: writeFile.scripts,
  shown: (args, resolved) => ({
    name: "Edit",
    input: defined({ file_path: resolved ?? text(args.path), old_string: text(args.old_string), new_string: text(args.new_string) }),
  }),
  async run(t) {
    const failed = await writeNewText(t);
    if (failed !== null) return failed;
    return t.finish(undefined, `Edited ${asText(t.args.path)}.`);
  },
};
