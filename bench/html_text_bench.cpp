#include "core/util/html_text.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

// A question stem of the usual shape: a vignette in paragraphs, a table of laboratory values, an image and the
// question itself, about 3 KB of markup.
QString questionStem()
{
    QString html = QStringLiteral(
        "<div class=\"stem\"><p>A 54-year-old man comes to the emergency department because of a 3-day history of "
        "progressive shortness of breath, a productive cough with rust-coloured sputum and a fever of "
        "39.2&nbsp;&deg;C. "
        "He has a 30-pack-year history of smoking and drinks 4&ndash;6 beers daily. He takes lisinopril for "
        "hypertension and metformin for type&nbsp;2 diabetes mellitus.</p>\n"
        "<p>His pulse is 112/min, respirations are 28/min, and blood pressure is 96/58&nbsp;mm&nbsp;Hg. Pulse oximetry "
        "on room air shows an oxygen saturation of 88%. Examination shows <b>dullness to percussion</b> and "
        "<i>bronchial breath sounds</i> over the right lower lung field, with egophony. There is no jugular venous "
        "distension. The abdomen is soft and non-tender.</p>\n"
        "<p>Laboratory studies show:</p>\n"
        "<table class=\"labs\"><tbody>\n"
        "<tr><td>Hemoglobin</td><td>13.1 g/dL</td></tr>\n"
        "<tr><td>Leukocyte count</td><td>18,400/mm<sup>3</sup></td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Segmented neutrophils</td><td>82%</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Bands</td><td>9%</td></tr>\n"
        "<tr><td>Platelet count</td><td>210,000/mm<sup>3</sup></td></tr>\n"
        "<tr><td>Serum</td><td></td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Na<sup>+</sup></td><td>131 mEq/L</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;K<sup>+</sup></td><td>4.9 mEq/L</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Cl<sup>&minus;</sup></td><td>97 mEq/L</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;HCO<sub>3</sub><sup>&minus;</sup></td><td>18 mEq/L</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Urea nitrogen</td><td>34 mg/dL</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Creatinine</td><td>1.6 mg/dL</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Glucose</td><td>212 mg/dL</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;Lactate</td><td>3.8 mmol/L</td></tr>\n"
        "</tbody></table>\n"
        "<p>A chest x-ray is shown.</p>\n"
        "<p><img src=\"media/chest_xray_1234.jpg\" alt=\"Chest x-ray\" width=\"480\" height=\"360\"/></p>\n"
        "<p>Blood cultures are obtained, and intravenous fluids are started. Arterial blood gas analysis on room air "
        "shows a pH of 7.31, PCO<sub>2</sub> of 30&nbsp;mm&nbsp;Hg and PO<sub>2</sub> of 54&nbsp;mm&nbsp;Hg. "
        "His mental status is intact, and he is oriented to person, place and time.<br>He asks whether he can "
        "be treated at home, since he cares for his wife, who has Alzheimer&rsquo;s disease.</p>\n"
        "<p>Two years ago he was admitted for community-acquired pneumonia and treated with ceftriaxone and "
        "azithromycin; he recalls a <em>rash</em> after a course of amoxicillin as a child but has taken cephalexin "
        "since without incident. He received the influenza vaccine last autumn but has never received a "
        "pneumococcal vaccine. His father died of a myocardial infarction at 61&nbsp;years of age.</p>\n"
        "<ul><li>CURB-65 criteria are reviewed with the team.</li><li>The sputum Gram stain shows "
        "lancet-shaped gram-positive diplococci.</li></ul>\n"
        "<p><strong>Which of the following is the most appropriate next step in management?</strong></p></div>");
    return html;
}

void BM_HtmlTextUncached(benchmark::State &state)
{
    const QString html = questionStem();
    for (auto _ : state) {
        HtmlText::clearCacheForTesting();
        benchmark::DoNotOptimize(HtmlText::toPlain(html));
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_HtmlTextUncached);

void BM_HtmlTextCached(benchmark::State &state)
{
    const QString html = questionStem();
    HtmlText::clearCacheForTesting();
    HtmlText::toPlain(html);
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlText::toPlain(html));
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_HtmlTextCached);

} // namespace

BENCHMARK_MAIN();
