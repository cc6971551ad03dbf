// The screens' own language. The comment beside each text gives it.
#include "screen/screen_texts.h"

using std::to_array;

const ScreenTexts texts_japanese = {
    .help_lines =
        {
            to_array(" \x81\xF3\x82\xE2\x81\xF2\x82\xCD "),  // " ♭や♯は "
            to_array(" \x82\x50\x89\xB9\x95\x84\x82\xBE "),  // " １音符だ "
            to_array(" \x82\xAF\x82\xC9\x97\x4C\x8C\xF8 "),  // " けに有効 "
            to_array("          "),
            to_array(" [hn] \xB6\xB3\xDD\xC4"),               // " [hn] ｶｳﾝﾄ"
            to_array(" [fv] \x95\xCF\x92\xB2"),               // " [fv] 変調"
            to_array(" [az] \x95\xCF\x89\xB9"),               // " [az] 変音"
            to_array(" [sx] \x95\xCF\x92\xB7"),               // " [sx] 変長"
            to_array(" [.] \x90\xD8\x91\xD6 "),               // " [.] 切替 "
            to_array(" [+] \x8D\xEC\x90\xAC "),               // " [+] 作成 "
            to_array(" [-] \x8D\xED\x8F\x9C "),               // " [-] 削除 "
            to_array(" [1] \x89\x89\x91\x74 "),               // " [1] 演奏 "
            to_array(" [2] \x89\x89\x91\x74" "2"),            // " [2] 演奏2"
            to_array(" [7] \x93\xC7\x8D\x9E "),               // " [7] 読込 "
            to_array(" [8] \x95\xDB\x91\xB6 "),               // " [8] 保存 "
            to_array(" [9] \x8F\x49\x97\xB9 "),               // " [9] 終了 "
            // The bytes 0x12 and 0x1C-0x1F are the machine's own glyphs for
            // the arrow keys.
            to_array(" [\x12] \x8F\xE3\x89\xBA "),            // " [↕] 上下 "
            to_array(" [\x1F\x1E] \x91\x4F\x8C\xE3"),         // " [▼▲] 前後"
            to_array(" [/*] \x8D\x82\x91\xAC"),               // " [/*] 高速"
            to_array("          "),
            to_array(" \xB6\xB3\xDD\xC4     "),               // " ｶｳﾝﾄ     "
            to_array(" \x8F\xAC\x90\xDF     "),               // " 小節     "
            to_array(" \xBB\xB2\xBD\xDE     "),               // " ｻｲｽﾞ     "
            to_array(" \x88\xCA\x92\x75     "),               // " 位置     "
            to_array("          "),
        },
    .help_0_pc98 = to_array(" \x82\x82\x82\xE2\x81\x94\x82\xCD "),  // " ｂや＃は "
    .help_16_pc98 = to_array(" [\x1E\x1F] \x8F\xE3\x89\xBA"),       // " [↑↓] 上下"
    .help_17_pc98 = to_array(" [\x1D\x1C] \x91\x4F\x8C\xE3"),       // " [←→] 前後"
    // "ビープ音楽 作成ソフト ZIMBELA ver.0.1 for DOS/V,98DOS"
    .title_line = "\x83\x72\x81\x5B\x83\x76\x89\xB9\x8A\x79 \x8D\xEC\x90\xAC\x83\x5C\x83\x74\x83\x67 ZIMBELA ver.0.1 "
                  "for DOS/V,98DOS",
    // "音声出力が見つかりません（音は鳴りません）"
    .title_notice_silent = "\x89\xB9\x90\xBA\x8F\x6F\x97\xCD\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
                           "\x82\xF1\x81\x69\x89\xB9\x82\xCD\x96\xC2\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x6A",
    // "［１］か［２］で演奏が聞けます"
    .title_notice_sound = "\x81\x6D\x82\x50\x81\x6E\x82\xA9\x81\x6D\x82\x51\x81\x6E\x82\xC5\x89\x89\x91\x74\x82\xAA"
                          "\x95\xB7\x82\xAF\x82\xDC\x82\xB7",
    .title_advice =
        {
            // "起動の都度、１小節の長さを設定して下さい。"
            "\x8B\x4E\x93\xAE\x82\xCC\x93\x73\x93\x78\x81\x41\x82\x50\x8F\xAC\x90\xDF\x82\xCC\x92\xB7\x82\xB3\x82\xF0"
            "\x90\xDD\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\x81\x42",
            // "右下に表示される「ｶｳﾝﾄ」という項目がそれです。"
            "\x89\x45\x89\xBA\x82\xC9\x95\x5C\x8E\xA6\x82\xB3\x82\xEA\x82\xE9\x81\x75\xB6\xB3\xDD\xC4\x81\x76\x82\xC6"
            "\x82\xA2\x82\xA4\x8D\x80\x96\xDA\x82\xAA\x82\xBB\x82\xEA\x82\xC5\x82\xB7\x81\x42",
            // "目安は 4/4 拍子、テンポ 120 で 1920 ミリ秒です。"
            "\x96\xDA\x88\xC0\x82\xCD 4/4 \x94\x8F\x8E\x71\x81\x41\x83\x65\x83\x93\x83\x7C 120 \x82\xC5 1920 "
            "\x83\x7E\x83\x8A\x95\x62\x82\xC5\x82\xB7\x81\x42",
            // "上記目安で良ければそのままで構いません。"
            "\x8F\xE3\x8B\x4C\x96\xDA\x88\xC0\x82\xC5\x97\xC7\x82\xAF\x82\xEA\x82\xCE\x82\xBB\x82\xCC\x82\xDC\x82\xDC"
            "\x82\xC5\x8D\x5C\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42",
            // "何かキーを押すと進みます。"
            "\x89\xBD\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x90\x69\x82\xDD\x82\xDC\x82\xB7\x81\x42",
        },
    .rest_texts = {to_array(" \x8B\x78 "), to_array(" \x95\x84 ")},    // " 休 ", " 符 "
    .repeat_texts = {to_array(" \x8C\x4A "), to_array(" \x95\xD4 ")},  // " 繰 ", " 返 "
    // "に保存しました。": "  ZIMBELA.TXT  に保存しました。 ", 32 bytes.
    .saved = "\x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42",
    // "を読み込めませんでした。" (could not be read)
    .not_read = "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42",
    // "   保存出来ませんでした。  ", 27 bytes.
    .save_failed = "   \x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42  ",
};
